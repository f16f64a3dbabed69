/*
 * Runs a list of registry operations in one pass over the arguments. Each one opens its key,
 * records the value as it stands, and only then writes or deletes, so the answer holds one entry
 * per operation in the order given. A failure throws and ends the run: operations already carried
 * out stay in effect, and the values recorded so far are not reported.
 */
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "commands.h"
#include "json_text.h"
#include "target_window.h"

namespace qiro::e2e {

namespace {

constexpr std::wstring_view kCurrentUser = L"HKCU\\";

// The part of KEY below HKEY_CURRENT_USER; a case touches nothing else.
std::wstring user_subkey(const std::wstring& key) {
  if (key.compare(0, kCurrentUser.size(), kCurrentUser) != 0 || key.size() == kCurrentUser.size()) {
    throw DriverError("KEY must start with HKCU\\ and name a key below it");
  }
  return key.substr(kCurrentUser.size());
}

// Holds one key open for the length of one operation. With create set, a missing key is made;
// without it, a missing key is no error and leaves key_ null, which callers must test before using
// the handle.
class OpenKey {
 public:
  OpenKey(const std::wstring& key, bool create) {
    const std::wstring subkey = user_subkey(key);
    const LSTATUS status =
        create ? RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                 nullptr, &key_, nullptr)
               : RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    if (status == ERROR_FILE_NOT_FOUND && !create)
      key_ = nullptr;
    else if (status != ERROR_SUCCESS)
      throw DriverError("opening a registry key failed (error " + std::to_string(status) + ")");
  }
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return key_; }  // null: the key does not exist

 private:
  HKEY key_ = nullptr;
};

// {"type": ..., "data": ...} of a value as it stands, or null when there is none.
std::string value_json(HKEY key, const std::wstring& name) {
  if (key == nullptr) return "null";
  DWORD type = 0;
  DWORD bytes = 0;
  // With no buffer given, this call only fetches the size in bytes.
  LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return "null";
  if (status != ERROR_SUCCESS)
    throw DriverError("reading a registry value failed (error " + std::to_string(status) + ")");
  // Adds one zeroed unit beyond the data, because a string in the registry need not be stored with
  // its terminator and wcslen below relies on one. An odd size fits too: 5 bytes give 2 + 1 units,
  // which hold 6.
  std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
  if (status != ERROR_SUCCESS)
    throw DriverError("reading a registry value failed (error " + std::to_string(status) + ")");
  JsonObject value;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // Cuts at the first null, which drops the stored terminator and the extra unit.
      buffer.resize(std::wcslen(buffer.c_str()));
      value.add("type", json_string_utf8(type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ")).add("data", json_string(buffer));
      break;
    case REG_DWORD: {
      DWORD number = 0;
      std::memcpy(&number, buffer.data(), sizeof number);
      // The number goes out as a decimal string, the form set_value takes, so a recorded value can
      // be passed back to restore it. REG_BINARY keeps to the same rule with its hex digits.
      value.add("type", json_string_utf8("REG_DWORD")).add("data", json_string_utf8(std::to_string(number)));
      break;
    }
    case REG_BINARY: {
      static const char kDigits[] = "0123456789abcdef";
      const auto* data = reinterpret_cast<const unsigned char*>(buffer.data());
      std::string hex;
      for (DWORD i = 0; i < bytes; ++i) {
        // High half first: the byte 0x3A gives "3a".
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0xF];
      }
      value.add("type", json_string_utf8("REG_BINARY")).add("data", json_string_utf8(hex));
      break;
    }
    // Other types, such as REG_MULTI_SZ, end the run here. As the old value is read before any
    // change, a set or delete aimed at such a value leaves it as it was.
    default: throw DriverError("a registry value of a type this command does not know");
  }
  return value.str();
}

void set_value(HKEY key, const std::wstring& name, const std::wstring& type, const std::wstring& data) {
  LSTATUS status = ERROR_SUCCESS;
  if (type == L"REG_SZ" || type == L"REG_EXPAND_SZ") {
    // The size counts the terminating null, which belongs to the stored data of a string value.
    status = RegSetValueExW(key, name.c_str(), 0, type == L"REG_SZ" ? REG_SZ : REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else if (type == L"REG_DWORD") {
    wchar_t* end = nullptr;
    // Parsing stops at the first character that is not a digit, so the test of *end turns down
    // "12x" and "0x10". Empty data needs its own test, since end then already points at the
    // terminator.
    const unsigned long number = std::wcstoul(data.c_str(), &end, 10);
    if (data.empty() || *end != L'\0') throw DriverError("REG_DWORD data must be a decimal number");
    const DWORD value = static_cast<DWORD>(number);
    status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  } else if (type == L"REG_BINARY") {
    // Hexadecimal digits, two a byte, as reg.exe takes them.
    if (data.size() % 2 != 0) throw DriverError("REG_BINARY data must be pairs of hexadecimal digits");
    std::string bytes;
    for (std::size_t i = 0; i < data.size(); i += 2) {
      const std::wstring pair = data.substr(i, 2);
      wchar_t* end = nullptr;
      const unsigned long byte = std::wcstoul(pair.c_str(), &end, 16);
      // wcstoul would accept a leading space or sign, so "+5" is caught by the test of the first
      // character; "5g" is caught by *end.
      if (*end != L'\0' || !iswxdigit(pair[0]))
        throw DriverError("REG_BINARY data must be pairs of hexadecimal digits");
      bytes += static_cast<char>(byte);
    }
    status = RegSetValueExW(key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
  } else {
    throw DriverError("TYPE must be REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY");
  }
  if (status != ERROR_SUCCESS)
    throw DriverError("writing a registry value failed (error " + std::to_string(status) + ")");
}

// Operations read their arguments through here, so a list that breaks off in the middle of one
// gives the usage error instead of an access past the end.
const std::wstring& arg(const Args& args, std::size_t index) {
  if (index >= args.size())
    throw DriverError("usage: registry (get KEY NAME | set KEY NAME TYPE DATA | delete KEY NAME)...");
  return args[index];
}

}  // namespace

std::string cmd_registry(const Args& args) {
  // The loop would not run for an empty list; this call is made for the exception it throws.
  if (args.empty()) arg(args, 0);
  std::vector<std::string> before;
  // Each branch moves on by its operation's own length. For "get K N set K N REG_SZ x" the
  // operations start at 0 and 3, and the loop ends at 8.
  for (std::size_t at = 0; at < args.size();) {
    const std::wstring& op = arg(args, at);
    const std::wstring& key = arg(args, at + 1);
    const std::wstring& name = arg(args, at + 2);
    if (op == L"get") {
      const OpenKey open(key, false);
      before.push_back(value_json(open.get(), name));
      at += 3;
    } else if (op == L"set") {
      const OpenKey open(key, true);
      before.push_back(value_json(open.get(), name));
      set_value(open.get(), name, arg(args, at + 3), arg(args, at + 4));
      at += 5;
    } else if (op == L"delete") {
      const OpenKey open(key, false);
      before.push_back(value_json(open.get(), name));
      if (open.get() != nullptr) {
        // A value that is already absent counts as deleted. Only the value goes; the key stays,
        // even when left empty.
        const LSTATUS status = RegDeleteValueW(open.get(), name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
          throw DriverError("deleting a registry value failed (error " + std::to_string(status) + ")");
        }
      }
      at += 3;
    } else {
      throw DriverError("registry: an operation is get, set or delete");
    }
  }
  return JsonObject().add("ok", json_bool(true)).add("before", json_array(before)).str();
}

}  // namespace qiro::e2e
