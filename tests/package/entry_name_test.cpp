#include "package/entry_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/entry_plan.h"
#include "package/package_error.h"

namespace qiro::package {
namespace {

// Without a PackageError the test is marked failed, and kSystemError is returned only because a
// value is needed; the tests here expect another kind. Exceptions of other types pass through to
// the test framework.
FailureKind failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const PackageError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no PackageError thrown";
  return FailureKind::kSystemError;
}

struct SafeCase {
  const char* stored;
  std::vector<std::u16string> components;
};

TEST(EntryName, SplitsSafeNamesOnEitherSeparator) {
  const SafeCase cases[] = {
      {"version.txt", {u"version.txt"}},
      {"config/settings.ini", {u"config", u"settings.ini"}},
      {"config\\sub\\a.bin", {u"config", u"sub", u"a.bin"}},
      {"\xE8\xAA\xAD\xE3\x82\x93\xE3\x81\xA7.txt", {u"読んで.txt"}},  // Japanese, 3-byte UTF-8
      {"emoji\xF0\x9F\x93\xA6", {u"emoji\U0001F4E6"}},                // outside the BMP: a surrogate pair
      {" leading space.txt", {u" leading space.txt"}},
      {".hidden", {u".hidden"}},
      {"CONSOLE.txt", {u"CONSOLE.txt"}},  // only the exact device names are reserved
      {"COM0", {u"COM0"}},
      {"LPT10.txt", {u"LPT10.txt"}},
      {"a..b", {u"a..b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(parse_entry_name(c.stored).components, c.components);
  }
  // Joining writes backslashes whatever the stored separators were: a/b\c.txt splits into a, b and
  // c.txt, then becomes a\b\c.txt.
  EXPECT_EQ(join_components(parse_entry_name("a/b\\c.txt")), u"a\\b\\c.txt");
}

TEST(EntryName, RejectsNamesThatCouldLeaveTheUnpackFolderOrMisbehave) {
  // One character more than the 255 that NTFS allows in a single component.
  const std::string too_long_component(256, 'a');
  // The literal holding \x01 is split before the b because a hex escape swallows each hex digit
  // after it, and b is one.
  const std::string unsafe[] = {
      "",  // nothing
      "..\\evil.txt",
      "../evil.txt",
      "a/../../b",
      "a/..",
      "..",
      ".",
      "./a",  // parent and current folder
      "C:\\x",
      "c:x",
      "C:/Windows/system.ini",  // drive letters
      "\\\\server\\share\\x",
      "//server/share/x",
      "\\\\?\\C:\\x",  // UNC and device paths
      "\\abs.txt",
      "/abs.txt",  // absolute on the current drive
      "a//b",
      "a\\\\b",
      "a/",
      "a\\",  // empty components
      "x:ads",
      "x.txt::$DATA",  // alternate data streams
      "CON",
      "con",
      "NUL.txt",
      "nul.tar.gz",
      "CON .txt",
      "AUX",
      "PRN",
      "COM1",
      "com9.log",
      "LPT1",
      "lpt9",
      "COM\xC2\xB9",
      "CONIN$",
      "conout$",
      "CLOCK$",
      "dir/CON/x.txt",  // device names, anywhere in the path
      "evil.",
      "evil ",
      "dir./x",
      "dir /x",  // trailing dots and spaces
      "a\x01"
      "b",
      "tab\there",
      "line\nbreak",
      "del\x7F",  // control characters
      "a<b",
      "a>b",
      "a|b",
      "a?b",
      "a*b",
      "a\"b",  // not allowed in Windows names
      "\xFF.txt",
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xE3\x81",  // bad UTF-8
      too_long_component,
  };
  for (const auto& name : unsafe) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failure_of([&] { parse_entry_name(name); }), FailureKind::kUnsafeEntry);
  }
}

// A raw escape byte in an error text could steer the terminal that prints it. The message must
// hold the four visible characters \x1B instead of the byte.
TEST(EntryName, MessageShowsControlBytesEscaped) {
  try {
    parse_entry_name("a\x1B[2Jb:");
    FAIL() << "accepted";
  } catch (const PackageError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.find('\x1B'), std::string::npos) << message;
    EXPECT_NE(message.find("\\x1B"), std::string::npos) << message;
  }
}

// Gives each entry a size of 1, since the collision cases depend on names alone.
std::vector<IndexEntry> entries_named(const std::vector<std::string>& names) {
  std::vector<IndexEntry> entries;
  for (const auto& name : names) entries.push_back({name, 1});
  return entries;
}

TEST(EntryPlan, KeepsOrderAndSizesOfDistinctFiles) {
  const auto files = plan_files({{"b.txt", 3}, {"a/x.txt", 0}, {"a/y.txt", 5}, {"a/sub/z", 7}});
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(join_components(files[0].path), u"b.txt");
  EXPECT_EQ(files[0].data_size, 3u);
  EXPECT_EQ(join_components(files[3].path), u"a\\sub\\z");
  EXPECT_EQ(files[3].data_size, 7u);
}

TEST(EntryPlan, RejectsFilesThatWouldOverwriteOrBlockEachOther) {
  const std::vector<std::vector<std::string>> cases = {
      {"a.txt", "a.txt"},                               // stored twice
      {"a.txt", "A.TXT"},                               // same file on a case-insensitive file system
      {"dir/a", "dir\\a"},                              // same file through either separator
      {"x", "x/y"},                                     // a file where a folder is needed ...
      {"x/y", "X"},                                     // ... in either order
      {"d/e/f", "d/e"},    {"ok.txt", "..\\evil.txt"},  // an unsafe name after safe ones
  };
  for (const auto& names : cases) {
    SCOPED_TRACE(names.front() + " / " + names.back());
    EXPECT_EQ(failure_of([&] { plan_files(entries_named(names)); }), FailureKind::kUnsafeEntry);
  }
}

}  // namespace
}  // namespace qiro::package
