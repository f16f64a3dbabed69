/*
 * Checks how text is turned into the bytes of a given Windows code page and how a long path gets a
 * short form. The code page cases run from one table, each asked for its bytes and, separately,
 * whether those bytes hold the text exactly. The short path case writes a real file and reads it
 * back through the short form.
 */
#include "win/script_code_page.h"
#include "win/short_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/windows/file_contents.h"
#include "tests/support/windows/temp_folder.h"
#include "win/win_file_system.h"

namespace {

using qiro::Text;

TEST(WinScriptCodePage, EncodesAndJudgesTextPerCodePage) {
  struct Case {
    const char* what;
    std::uint32_t code_page;
    Text text;
    std::optional<std::string> bytes;  // nullopt: encode refuses
    // Kept apart from bytes because an encoding can succeed and still lose something: U+0100 in
    // 1252 gives "A", so bytes is set while exact is false.
    bool exact;
  };
  const Case cases[] = {
      {"Japanese in 932", 932, u"ダウンロード", std::string("\x83\x5F\x83\x45\x83\x93\x83\x8D\x81\x5B\x83\x68"), true},
      {"path with spaces and kanji in 932", 932, u"C:\\山田 太郎\\表",
       std::string("C:\\\x8E\x52\x93\x63 \x91\xBE\x98\x59\\\x95\x5C"), true},
      {"e acute in 850", 850, u"é", std::string("\x82"), true},
      {"question mark stays a question mark", 850, u"a?b", std::string("a?b"), true},
      {"kanji missing from 850", 850, u"d:\\山", std::nullopt, false},
      {"best fit only in 1252", 1252, u"\u0100", std::string("A"), false},
      {"UTF-8 without a BOM", 65001, u"é山", std::string("\xC3\xA9\xE5\xB1\xB1"), true},
      {"lone surrogate in UTF-8", 65001, std::u16string(1, char16_t(0xD800)), std::nullopt, false},
      {"empty", 932, u"", std::string(), true},
      {"unknown code page", 12345, u"abc", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const qiro::win::WinScriptCodePage code_page(c.code_page);
    EXPECT_EQ(code_page.code_page(), c.code_page);
    // An empty string and a refusal differ here: empty text must give a present, empty result, not
    // nullopt.
    EXPECT_EQ(code_page.encode(c.text), c.bytes) << c.what;
    EXPECT_EQ(code_page.represents_exactly(c.text), c.exact) << c.what;
  }
}

TEST(WinScriptCodePage, TheOemCodePageIsTheConsoles) { EXPECT_EQ(qiro::win::oem_code_page(), GetOEMCP()); }

TEST(WinShortPathSource, GivesAShortFormThatNamesTheSameFile) {
  qiro::test::TempFolder temp(u"qiro long folder name");
  const Text path = temp / u"山田 太郎 の とても長い名前.txt";
  qiro::win::WinFileSystem().write_file(path, "marker");
  qiro::win::WinShortPathSource source;
  const std::optional<Text> short_form = source.short_path(path);
  ASSERT_TRUE(short_form.has_value());
  EXPECT_FALSE(short_form->empty());
  // Reading the marker through the short form proves that it reaches this file, which comparing
  // the two names could not.
  EXPECT_EQ(qiro::test::read_whole_file(*short_form), "marker");
  EXPECT_EQ(source.short_path(temp / u"missing.txt"), std::nullopt);
}

}  // namespace
