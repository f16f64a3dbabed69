# Makes, in DIR, the Unix symbolic links that Wine shows to the tests as
# reparse points (Wine's CreateSymbolicLinkW reports success and makes
# nothing, and it cannot make a junction): DIR/link and DIR/box/link both
# lead to DIR/victim, which holds keep.txt. Run before each test run, as the
# tests may leave things changed.
if(NOT DIR)
  message(FATAL_ERROR "make_unix_links.cmake needs -DDIR=<folder>")
endif()
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/victim" "${DIR}/box")
file(WRITE "${DIR}/victim/keep.txt" "keep")
file(CREATE_LINK "${DIR}/victim" "${DIR}/link" SYMBOLIC)
file(CREATE_LINK "${DIR}/victim" "${DIR}/box/link" SYMBOLIC)
