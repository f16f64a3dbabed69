#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Trusting a root certificate inside one Windows installation (for us: one
// Wine prefix of our own tests), so that signed demo packages chain up to a
// trusted root there and nowhere else.
namespace qiro::trust_root {

// The DER bytes of a certificate file, PEM ("-----BEGIN CERTIFICATE-----",
// the first one when there are several) or DER. Throws qiro::OsError.
std::vector<std::uint8_t> certificate_der(std::span<const std::uint8_t> file_bytes);

// Adds the certificate to the local machine's "Root" system store,
// replacing an equal one; returns its subject's display name. Throws
// qiro::OsError (not a certificate, no access to the store).
std::wstring add_to_machine_root_store(std::span<const std::uint8_t> der);

}  // namespace qiro::trust_root
