// The package check alone, as the worker runs it after a download: the
// signer form (certificate table, WinVerifyTrust, chain, signer's fields,
// release manifest) and, for comparison, the digest
// form (SHA-256 of the whole file), each timed in-process so that Wine's
// start-up is not counted. Usage: qiro_signature_bench PACKAGE RUNS
// Prints one JSON line: {"signer_ms": [...], "digest_ms": [...], "accepted": bool}
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "logic/package_verifier.h"
#include "logic/text.h"
#include "win/signer_package_verifier.h"
#include "win/win_file_system.h"
#include "win/win_sha256.h"

namespace {

template <typename Check>
std::vector<double> timed(int runs, Check&& check, bool& result) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto started = std::chrono::steady_clock::now();
    result = check();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  return ms;
}

std::string json_list(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.1f", i ? ", " : "", values[i]);
    out += number;
  }
  return out + "]";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qiro_signature_bench PACKAGE RUNS\n");
    return 2;
  }
  try {
    const qiro::Text package(reinterpret_cast<const char16_t*>(argv[1]));
    const int runs = std::stoi(std::wstring(argv[2]));
    const qiro::win::SignerPackageVerifier signer(
        qiro::SignerPolicy{.publisher = qiro::utf8_to_text(qiro::build_settings::kPackageSigner),
                           .ca_pins = qiro::parse_ca_pins(qiro::build_settings::kPackageCaPins)},
        qiro::build_settings::kProductId);
    // No product folder there: nothing installed, the release check passes
    // after reading the package's manifest.
    const qiro::Text product_folder = package + u".no_product_folder";
    // Any digest will do: the whole file is hashed before the comparison.
    const qiro::DigestPackageVerifier digest(std::make_shared<qiro::win::WinFileSystem>(),
                                             std::make_shared<qiro::win::WinSha256Factory>(), std::string(64, '0'));
    bool accepted = false;
    bool digest_matched = false;
    qiro::http::CancelSignal nobody_closes;
    const auto signer_ms = timed(
        runs, [&] { return signer.verify(package, product_folder, nobody_closes); }, accepted);
    const auto digest_ms = timed(
        runs, [&] { return digest.verify(package, product_folder, nobody_closes); }, digest_matched);
    std::printf("{\"signer_ms\": %s, \"digest_ms\": %s, \"accepted\": %s}\n", json_list(signer_ms).c_str(),
                json_list(digest_ms).c_str(), accepted ? "true" : "false");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qiro_signature_bench: %s\n", error.what());
    return 1;
  }
}
