#include "logic/failure_reason.h"

#include <string>

#include "http/http_client.h"
#include "logic/os_error.h"
#include "logic/package_verifier.h"

namespace qiro {
namespace {

using Kind = FailureReason::Kind;

// Win32 codes of a file that another program holds: a sharing or lock
// violation, a file mapped into a process, a delete that waits for the last
// handle. OsError carries them as they are, or as HRESULTs of facility Win32.
bool is_file_in_use(std::int64_t code) {
  constexpr std::int64_t kSharingViolation = 32;
  constexpr std::int64_t kLockViolation = 33;
  constexpr std::int64_t kDeletePending = 303;
  constexpr std::int64_t kUserMappedFile = 1224;
  constexpr std::int64_t kFacilityWin32 = 0x80070000;
  const std::int64_t win32 = (code & 0xFFFF0000) == kFacilityWin32 ? (code & 0xFFFF) : code;
  return win32 == kSharingViolation || win32 == kLockViolation || win32 == kDeletePending || win32 == kUserMappedFile;
}

FailureReason reason_of(const http::HttpError& error) {
  using HttpKind = http::HttpError::Kind;
  switch (error.kind()) {
    case HttpKind::Connect: return {Kind::ServerUnreachable};
    case HttpKind::ProxyConnect:
    case HttpKind::Proxy: return {Kind::ProxyUnreachable};
    case HttpKind::ProxySignIn: return {Kind::ProxySignIn};
    case HttpKind::Timeout:
    case HttpKind::Reset:
    case HttpKind::Truncated: return {Kind::ConnectionLost};
    case HttpKind::Status: return {Kind::ServerStatus, error.status()};
    case HttpKind::Tls: return {Kind::ServerCertificate};
    case HttpKind::File: return {Kind::CannotWrite};
    case HttpKind::TooLarge: return {Kind::TooLarge};
    // A malformed answer, a redirect we may not follow, a URL of our own, a
    // socket option or a cancel: no short sentence says more than the log.
    case HttpKind::SocketOption:
    case HttpKind::Redirect:
    case HttpKind::Protocol:
    case HttpKind::Url:
    case HttpKind::Cancelled:
    // The server would not continue where the kept body stopped, even after
    // the whole file was asked for again.
    case HttpKind::ResumeRefused: return {};
  }
  return {};
}

// Every failure of a file or folder step of the attempt reaches the worker as
// OsError: the destination cannot take the package, unless another program
// holds the file.
FailureReason reason_of(const OsError& error) {
  return {is_file_in_use(error.code()) ? Kind::FileInUse : Kind::CannotWrite};
}

std::u16string ascii(const std::string& digits) { return std::u16string(digits.begin(), digits.end()); }

Text sentence_of(const FailureReason& reason) {
  switch (reason.kind) {
    case Kind::Unknown: return {};
    case Kind::ServerUnreachable: return u"サーバーに接続できませんでした。";
    case Kind::ProxyUnreachable: return u"プロキシに接続できませんでした。";
    case Kind::ProxySignIn: return u"プロキシの認証に失敗しました。";
    case Kind::ConnectionLost: return u"通信が途切れました。";
    // Full-width parentheses around the status's ASCII digits.
    case Kind::ServerStatus: return u"サーバーがエラーを返しました（" + ascii(std::to_string(reason.status)) + u"）。";
    case Kind::ServerCertificate: return u"サーバーの証明書を確認できませんでした。";
    case Kind::PackageSignature: return u"ダウンロードしたファイルの署名を確認できませんでした。";
    case Kind::OlderRelease: return u"インストール済みの版より古いため更新しませんでした。";
    case Kind::CannotWrite: return u"保存先に書き込めませんでした。";
    case Kind::FileInUse: return u"ファイルが他のプログラムで使用中です。";
    case Kind::TooLarge: return u"ファイルが大きすぎます。";
  }
  return {};
}

}  // namespace

Text failure_reason_text(const FailureReason& reason) {
  const Text sentence = sentence_of(reason);
  // CR LF: a tooltip breaks its line there, and a screen reader pauses.
  return sentence.empty() ? Text(kSupportLogHint) : sentence + u"\r\n" + kSupportLogHint;
}

FailureReason failure_reason_of(const std::exception_ptr& failure) noexcept {
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const http::HttpError& error) {
    return reason_of(error);
  } catch (const OsError& error) {
    return reason_of(error);
  } catch (...) {
    return {};
  }
}

FailureReason failure_reason_of(PackageRefusal refusal) noexcept {
  switch (refusal) {
    case PackageRefusal::NotThePublishers: return {Kind::PackageSignature};
    case PackageRefusal::OlderRelease: return {Kind::OlderRelease};
    // The installed release cannot be told (a damaged manifest): the package
    // may be sound, and the log says how to repair the manifest.
    case PackageRefusal::InstalledReleaseUnknown: return {};
  }
  return {};
}

}  // namespace qiro
