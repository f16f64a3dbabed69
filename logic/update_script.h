#pragma once
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "logic/os_services.h"
#include "logic/script_template.h"
#include "logic/text.h"

namespace qiro {

// No script could be made or started for a destination.
class UpdateScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Template lines 7 to 10 for a destination whose root (the desktop path,
// "c:" or "d:") `root` returns. `root` is asked afresh for every occurrence,
// in line order: five times, as line 8 names the root twice.
std::array<Text, kFilledLineCount> filled_script_lines(const std::function<Text()>& root);

// A root as the command interpreter must read it inside the script. A root
// the code page cannot spell is replaced by its short (8.3) form, which names
// the same folder; throws UpdateScriptError when that cannot be spelled
// either (or there is none), so that no script names another folder. Every
// '%' is doubled: cmd expands %...% even between quotes in a batch file.
Text script_root_spelling(const Text& root, const ScriptCodePage& code_page, ShortPathSource& short_paths);

// The script file's bytes: every line followed by CR LF, the last one too,
// in the code page with best-fit characters, else its default character,
// without a byte-order mark (cmd would read one as part of the first command).
std::string script_file_bytes(const std::vector<Text>& lines, const ScriptCodePage& code_page);

}  // namespace qiro
