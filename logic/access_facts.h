#pragma once
#include <cstdint>
#include <vector>

// Who may change a file or folder, in the terms the folder decisions need.
// Filled in by FileSystem::access_facts (win/ reads the security descriptor).
namespace qiro {

// Access rights as Windows writes them in an access mask (winnt.h).
namespace access_rights {
inline constexpr std::uint32_t kWriteData = 0x00000002;                // FILE_WRITE_DATA, FILE_ADD_FILE
inline constexpr std::uint32_t kAppendData = 0x00000004;               // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY
inline constexpr std::uint32_t kWriteExtendedAttributes = 0x00000010;  // FILE_WRITE_EA
inline constexpr std::uint32_t kDeleteChild = 0x00000040;              // FILE_DELETE_CHILD
inline constexpr std::uint32_t kWriteAttributes = 0x00000100;          // FILE_WRITE_ATTRIBUTES
inline constexpr std::uint32_t kDelete = 0x00010000;                   // DELETE (and so rename)
inline constexpr std::uint32_t kWriteDac = 0x00040000;                 // WRITE_DAC
inline constexpr std::uint32_t kWriteOwner = 0x00080000;               // WRITE_OWNER
inline constexpr std::uint32_t kGenericAll = 0x10000000;               // GENERIC_ALL
inline constexpr std::uint32_t kGenericWrite = 0x40000000;             // GENERIC_WRITE
// Any one of these lets its holder change the item, what lies in it, or who
// may do so.
inline constexpr std::uint32_t kChanging = kWriteData | kAppendData | kWriteExtendedAttributes | kDeleteChild |
                                           kWriteAttributes | kDelete | kWriteDac | kWriteOwner | kGenericAll |
                                           kGenericWrite;
inline constexpr std::uint32_t kReadAndExecute = 0x001200a9;  // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE
inline constexpr std::uint32_t kModify = 0x001301bf;          // what Windows calls "Modify"
inline constexpr std::uint32_t kFullAccess = 0x001f01ff;      // FILE_ALL_ACCESS
}  // namespace access_rights

// Whom an owner or an access entry names.
enum class Principal {
  User,            // the account this program runs as
  System,          // LocalSystem
  Administrators,  // BUILTIN\Administrators
  // CREATOR OWNER and OWNER RIGHTS: whoever owns the item (or makes an item
  // inside it), so no one the owner check has not already let in.
  Owner,
  Other,  // anyone else: Users, Everyone, Authenticated Users, another user...
};

struct AccessEntry {
  Principal principal = Principal::Other;
  bool allows = true;  // false: a deny entry
  std::uint32_t mask = 0;
};

struct AccessFacts {
  bool is_folder = false;
  // A junction, a symbolic link or another reparse point: opening it leads
  // somewhere else, chosen by whoever made it.
  bool reparse_point = false;
  Principal owner = Principal::Other;
  bool has_dacl = true;  // false: a NULL DACL, which lets everyone do everything
  std::vector<AccessEntry> entries;
};

// The permissions a folder of ours is made with or given.
enum class FolderAccess {
  Inherited,  // whatever the parent passes on (the desktop's folder, inside the user's profile)
  // Protected: full control for the user, SYSTEM and the administrators,
  // read and execute for Users, as for installed programs.
  Product,
  Private,  // protected: full control for the user, SYSTEM and the administrators, nothing for anyone else
};

}  // namespace qiro
