#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "http/http_client.h"

namespace qiro::win::test {

// The error `attempt` throws; a test failure when it succeeds.
inline http::HttpError failure_of(const std::function<void()>& attempt) {
  try {
    attempt();
  } catch (const http::HttpError& error) {
    return error;
  }
  ADD_FAILURE() << "the handshake succeeded";
  return http::HttpError(http::HttpError::Kind::Protocol, "");
}

}  // namespace qiro::win::test
