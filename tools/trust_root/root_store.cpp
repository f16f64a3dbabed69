/*
 * Turns the bytes of a certificate file into DER and installs that certificate machine-wide as a
 * trusted root. certificate_der comes first, and its result goes to add_to_machine_root_store,
 * which accepts only the binary form. Neither keeps state between calls. A failed decode, parse,
 * open or add ends in throw_last_error.
 */
#include "root_store.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <string_view>

#include "win/unique_handle.h"
#include "win/win_error.h"

namespace qiro::trust_root {
namespace {

constexpr std::string_view kPemMark = "-----BEGIN";

// The mark may stand anywhere in the bytes, because a PEM file can carry explanatory text before
// its block.
bool looks_like_pem(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.find(kPemMark) != std::string_view::npos;
}

}  // namespace

std::vector<std::uint8_t> certificate_der(std::span<const std::uint8_t> file_bytes) {
  if (!looks_like_pem(file_bytes)) return {file_bytes.begin(), file_bytes.end()};
  // CRYPT_STRING_BASE64HEADER decodes the first -----BEGIN ...----- block.
  const auto* text = reinterpret_cast<const char*>(file_bytes.data());
  const auto length = static_cast<DWORD>(file_bytes.size());
  DWORD size = 0;
  // With a null buffer this call only reports the space needed in size; the second call fills the
  // buffer.
  if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    win::throw_last_error("decoding the PEM certificate");
  std::vector<std::uint8_t> der(size);
  if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
    win::throw_last_error("decoding the PEM certificate");
  // The second call sets size to the bytes actually written, so any surplus is trimmed.
  der.resize(size);
  return der;
}

std::wstring add_to_machine_root_store(std::span<const std::uint8_t> der) {
  // Parse first: a file that is no certificate is reported as such, before
  // the store is even opened.
  win::UniqueCertContext certificate(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
  if (!certificate) win::throw_last_error("reading the certificate");

  win::UniqueCertStore store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
  if (!store) win::throw_last_error("opening the local machine's Root store");
  win::UniqueCertContext added;
  // Replacing makes a repeated run succeed instead of failing on a duplicate.
  if (!CertAddCertificateContextToStore(store.get(), certificate.get(), CERT_STORE_ADD_REPLACE_EXISTING, added.put()))
    win::throw_last_error("adding the certificate to the local machine's Root store");

  std::wstring name(256, L'\0');
  const DWORD length = CertGetNameStringW(added.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(),
                                          static_cast<DWORD>(name.size()));
  // The returned length counts the terminating null: a 7-character name gives 8, and 7 are kept.
  name.resize(length > 0 ? length - 1 : 0);
  return name;
}

}  // namespace qiro::trust_root
