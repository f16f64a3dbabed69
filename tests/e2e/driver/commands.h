#pragma once

#include <string>
#include <vector>

// The driver's subcommands. Each takes its arguments (after the command name)
// and returns one JSON object; failures throw DriverError.
namespace qiro::e2e {

using Args = std::vector<std::wstring>;

std::string cmd_wait_window(const Args& args);  // SECONDS
std::string cmd_dump(const Args& args);
std::string cmd_text(const Args& args);       // ID
std::string cmd_click(const Args& args);      // ID
std::string cmd_select(const Args& args);     // ID (a radio button)
std::string cmd_dblclick(const Args& args);   // ID
std::string cmd_tab_order(const Args& args);  // PRESSES
std::string cmd_wait_text(const Args& args);  // ID SECONDS TEXT [TEXT...]
// Records every change of the status text, the button's state and the bar
// until a --until text shows (with the button enabled, given
// --until-enabled), the window goes away, or time runs out. --shot FILE
// captures the screen the moment the --until condition is met; --quiet leaves
// out changes of the bar position alone; --interval sets the polling period
// (5 ms by default); --close-after MS closes the window that long after the
// --until condition is met (still recording changes meanwhile), waits up to
// a minute for the program to end and answers, under "closed", what the
// close command does.
std::string cmd_trace(const Args& args);      // SECONDS [--click ID] [--until TEXT]... [--until-enabled] [--shot FILE]
                                              // [--quiet] [--interval MS] [--close-after MS]
std::string cmd_wait_exit(const Args& args);  // SECONDS [PID]
// Posts WM_CLOSE and waits up to SECONDS for the program to end. Answers
// "closed": the ms until the window was hidden or gone and until the process
// ended, both counted from the post, and its exit code.
std::string cmd_close(const Args& args);  // SECONDS
// Asks the window for WM_NULL through SendMessageTimeout (100 ms), every few
// ms, until it is hidden or gone or SECONDS have passed: how many asks went
// unanswered, and the longest wait for an answer.
std::string cmd_responsive(const Args& args);  // SECONDS
// Fonts, control colours and the system menu, read inside the program's own
// process by qiro_e2e_probe.dll (another process cannot read them).
std::string cmd_probe(const Args& args);       // SECONDS
std::string cmd_screenshot(const Args& args);  // FILE (a Windows path; BMP)
std::string cmd_code_pages(const Args& args);  // the ANSI and OEM code pages of this process
std::string cmd_processes(const Args& args);
// Ends PID's descendants (and PID with --include-root), parents first, until
// a listing shows none running; the --spare processes and their own
// descendants stay. Fails naming every process it could not end.
std::string cmd_kill_tree(const Args& args);  // PID [--include-root] [--spare PID]...
// Reads, writes and deletes values below HKEY_CURRENT_USER, in order, in one
// process (a reg.exe run costs as much as a case's other steps together);
// answers, under "before", each value as it stood before its operation:
// {"type", "data"}, or null where there was none.
std::string cmd_registry(const Args& args);  // (get KEY NAME | set KEY NAME TYPE DATA | delete KEY NAME)...

}  // namespace qiro::e2e
