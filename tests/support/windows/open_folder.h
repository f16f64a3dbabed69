#pragma once
#include "logic/text.h"

namespace qiro::test {

// Gives a folder the DACL that folders made under a drive root by earlier
// versions had in effect: the user full access, Everyone "Modify". (Wine
// turns that into the "other" write bit, and reads it back as such.)
void let_everybody_change(const Text& folder);

}  // namespace qiro::test
