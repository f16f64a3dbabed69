// qiro_trust_root.exe CERT.crt
// Adds one root certificate (PEM or DER) to the local machine's "Root" store
// of the Windows installation it runs in. The test sessions run it inside
// their own Wine prefixes so that the demo packages' signatures chain to a
// trusted root there; it is no part of the product. Exit 0 on success.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "root_store.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace {

std::vector<std::uint8_t> read_whole_file(const std::wstring& path) {
  qiro::win::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) qiro::win::throw_last_error("opening " + qiro::win::wide_to_utf8(path));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) qiro::win::throw_last_error("reading the size of the certificate file");
  // A certificate is a few kilobytes; anything huge is not one.
  if (size.QuadPart > (1 << 20)) throw std::runtime_error("the certificate file is larger than 1 MiB");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes.empty() &&
      (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()))
    qiro::win::throw_last_error("reading the certificate file");
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: qiro_trust_root CERT.crt   (PEM or DER; added to the local machine's Root store)\n", stderr);
    return 2;
  }
  try {
    const auto der = qiro::trust_root::certificate_der(read_whole_file(argv[1]));
    const std::wstring subject = qiro::trust_root::add_to_machine_root_store(der);
    std::printf("qiro_trust_root: trusted root added: %s\n", qiro::win::wide_to_utf8(subject).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qiro_trust_root: error: %s\n", error.what());
    return 1;
  }
}
