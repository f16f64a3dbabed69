#pragma once

#include <string>

#include "commands.h"

// What assistive technology reads of the program's window from another
// process: oleacc's objects, and the tooltip texts of a control.
namespace qiro::e2e {

// Every child of the window's client object, through AccessibleChildren and
// each child's own client object: id, name, role, state (and description).
std::string cmd_accessible(const Args& args);
// The texts of the tooltips over the control ID (TTM_ENUMTOOLSW, with the
// structure and the text buffer in the program's memory).
std::string cmd_tooltip(const Args& args);  // ID

}  // namespace qiro::e2e
