#include "logic/failure_reason.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "http/http_client.h"
#include "logic/os_error.h"
#include "logic/package_verifier.h"
#include "logic/status_texts.h"

namespace qiro {
namespace {

using HttpKind = http::HttpError::Kind;

constexpr char16_t kLog[] = u"詳細: %LOCALAPPDATA%\\qiro_download\\qiro_download.log";

Text with_log(const Text& sentence) { return sentence + u"\r\n" + kLog; }

Text text_of(const std::exception_ptr& failure) { return failure_reason_text(failure_reason_of(failure)); }

template <typename Error>
std::exception_ptr thrown(Error error) {
  return std::make_exception_ptr(std::move(error));
}

// A message as the server or the system might put it: none of it may reach
// the window.
constexpr char kOutsideWords[] = "SERVER-WORDS 署名者 <b>";

struct HttpCase {
  const char* name;
  HttpKind kind;
  int status;
  Text expected;
};

TEST(FailureReason, EachHttpFailureHasItsSentence) {
  const HttpCase cases[] = {
      {"no connection", HttpKind::Connect, 0, with_log(u"サーバーに接続できませんでした。")},
      {"proxy unreachable", HttpKind::ProxyConnect, 0, with_log(u"プロキシに接続できませんでした。")},
      {"tunnel refused", HttpKind::Proxy, 0, with_log(u"プロキシに接続できませんでした。")},
      {"proxy sign-in", HttpKind::ProxySignIn, 0, with_log(u"プロキシの認証に失敗しました。")},
      {"read timeout", HttpKind::Timeout, 0, with_log(u"通信が途切れました。")},
      {"reset", HttpKind::Reset, 0, with_log(u"通信が途切れました。")},
      {"cut short", HttpKind::Truncated, 0, with_log(u"通信が途切れました。")},
      {"resume refused", HttpKind::ResumeRefused, 0, kLog},
      {"404", HttpKind::Status, 404, with_log(u"サーバーがエラーを返しました（404）。")},
      {"503", HttpKind::Status, 503, with_log(u"サーバーがエラーを返しました（503）。")},
      {"certificate", HttpKind::Tls, 0, with_log(u"サーバーの証明書を確認できませんでした。")},
      {"file not sized", HttpKind::File, 0, with_log(u"保存先に書き込めませんでした。")},
      {"too large", HttpKind::TooLarge, 0, with_log(u"ファイルが大きすぎます。")},
      {"malformed answer", HttpKind::Protocol, 0, kLog},
      {"redirect not followed", HttpKind::Redirect, 0, kLog},
      {"bad URL", HttpKind::Url, 0, kLog},
      {"socket option", HttpKind::SocketOption, 0, kLog},
      {"cancelled", HttpKind::Cancelled, 0, kLog},
  };
  for (const HttpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const http::HttpError error =
        c.kind == HttpKind::Status ? http::HttpError(c.status, kOutsideWords) : http::HttpError(c.kind, kOutsideWords);
    EXPECT_EQ(text_of(thrown(error)), c.expected);
  }
}

TEST(FailureReason, AFileThatAnotherProgramHoldsIsToldFromADestinationThatTakesNothing) {
  const struct {
    std::int64_t code;
    const char16_t* sentence;
  } cases[] = {
      {32, u"ファイルが他のプログラムで使用中です。"},                                     // sharing violation
      {33, u"ファイルが他のプログラムで使用中です。"},                                     // lock violation
      {303, u"ファイルが他のプログラムで使用中です。"},                                    // delete pending
      {1224, u"ファイルが他のプログラムで使用中です。"},                                   // mapped into a process
      {static_cast<std::int64_t>(0x80070020), u"ファイルが他のプログラムで使用中です。"},  // as an HRESULT
      {5, u"保存先に書き込めませんでした。"},                                              // access denied
      {3, u"保存先に書き込めませんでした。"},    // no such folder (a missing drive)
      {112, u"保存先に書き込めませんでした。"},  // disk full
      {static_cast<std::int64_t>(0x80070005), u"保存先に書き込めませんでした。"},
      {static_cast<std::int64_t>(0x80040020), u"保存先に書き込めませんでした。"},  // 32 of another facility
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(text_of(thrown(OsError(kOutsideWords, c.code, kOutsideWords))), with_log(c.sentence));
  }
}

TEST(FailureReason, ARefusedPackageSaysWhetherItWasTheSignatureOrAnOlderRelease) {
  EXPECT_EQ(failure_reason_text(failure_reason_of(PackageRefusal::NotThePublishers)),
            with_log(u"ダウンロードしたファイルの署名を確認できませんでした。"));
  EXPECT_EQ(failure_reason_text(failure_reason_of(PackageRefusal::OlderRelease)),
            with_log(u"インストール済みの版より古いため更新しませんでした。"));
  EXPECT_EQ(failure_reason_text(failure_reason_of(PackageRefusal::InstalledReleaseUnknown)), kLog);
}

TEST(FailureReason, AnythingElseOnlySaysWhereTheLogIs) {
  EXPECT_EQ(text_of(thrown(std::runtime_error(kOutsideWords))), kLog);
  EXPECT_EQ(text_of(thrown(42)), kLog);
  EXPECT_EQ(text_of(nullptr), kLog);
  EXPECT_EQ(failure_reason_text(FailureReason{}), kLog);
}

// Only a failure carries a detail: every other status clears the tooltip
// and the description.
TEST(FailureReason, OnlyTheErrorStatusCarriesTheReason) {
  const FailureReason lost{FailureReason::Kind::ConnectionLost};
  EXPECT_EQ(status_detail(DownloadStatus::failed(lost)), with_log(u"通信が途切れました。"));
  EXPECT_EQ(status_detail(DownloadStatus::failed()), kLog);
  for (const DownloadStatus& other :
       {DownloadStatus::idle(), DownloadStatus::started(), DownloadStatus::announced_size(5),
        DownloadStatus::reconnecting(), DownloadStatus::checking(), DownloadStatus::completed()}) {
    EXPECT_EQ(status_detail(other), Text()) << text_to_utf8(status_text(other));
  }
}

}  // namespace
}  // namespace qiro
