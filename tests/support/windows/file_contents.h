#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "logic/text.h"

namespace qiro::test {

// The whole file's bytes; nullopt when it cannot be opened or read. Opens with
// every sharing mode so it can look at files others hold open.
std::optional<std::string> read_whole_file(const Text& path);

bool file_exists(const Text& path);

// Polls until the file exists with some content and returns it; nullopt when
// `limit` passes first. For files another process writes (a started script).
std::optional<std::string> wait_for_file_contents(const Text& path, std::chrono::milliseconds limit);

}  // namespace qiro::test
