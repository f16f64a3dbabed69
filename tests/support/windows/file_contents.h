#pragma once
#include <optional>
#include <string>

#include "logic/text.h"

namespace qiro::test {

// The whole file's bytes; nullopt when it cannot be opened or read. Opens with
// every sharing mode so it can look at files others hold open.
std::optional<std::string> read_whole_file(const Text& path);

bool file_exists(const Text& path);

}  // namespace qiro::test
