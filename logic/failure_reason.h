#pragma once
#include <exception>

#include "logic/text.h"

namespace qiro {

enum class PackageRefusal;  // logic/package_verifier.h

// Why an attempt failed, as the user is told: decided from the kind of the
// failure alone, so that nothing from outside (a server's words, a signer's
// name, a path) ever reaches the window. The support log keeps the details.
struct FailureReason {
  enum class Kind {
    Unknown,            // nothing more is known: only where the log is
    ServerUnreachable,  // no connection to the distribution server
    ProxyUnreachable,   // no connection to the proxy, or the proxy failed the request
    ProxySignIn,        // the proxy's sign-in failed
    ConnectionLost,     // the transfer broke off
    ServerStatus,       // an error answer (`status`)
    ServerCertificate,  // no private connection: the server's certificate or the handshake
    PackageSignature,   // the package is not the publisher's release of this product
    OlderRelease,       // the package is older than the installed release
    CannotWrite,        // the destination's folder or file could not be made or written
    FileInUse,          // another program holds a file
    TooLarge,           // the package is larger than this program accepts
  };
  Kind kind = Kind::Unknown;
  int status = 0;  // ServerStatus only: the answer's status code

  friend constexpr bool operator==(const FailureReason&, const FailureReason&) = default;
};

// Where the support log is, as the user types it into Explorer.
inline constexpr char16_t kSupportLogHint[] = u"詳細: %LOCALAPPDATA%\\qiro_download\\qiro_download.log";

// The status panel's tooltip and accessible description after a failure: one
// short sentence, a line break, and kSupportLogHint (alone for Unknown).
Text failure_reason_text(const FailureReason& reason);

// The reason of a caught failure (an http::HttpError, an OsError); Unknown for
// anything else, and for none.
FailureReason failure_reason_of(const std::exception_ptr& failure) noexcept;
// The reason of a package the check refused.
FailureReason failure_reason_of(PackageRefusal refusal) noexcept;

}  // namespace qiro
