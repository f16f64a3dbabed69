/*
 * Checks the pieces that make up the update batch file: the fixed template lines, the four command
 * lines that carry the desktop path, the spelling of that path for a code page, and the final
 * bytes. The path spelling is tested apart from the rest, with a fake source of short paths. The
 * last test joins the other pieces: it lays the filled lines over the template and encodes the
 * result, so a change to the template, to a command or to the encoding shows up there as well. The
 * tests share no state and can run in any order.
 */
#include "logic/update_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "logic/script_template.h"
#include "tests/logic/update/test_code_page.h"
#include "tests/logic/update/update_fakes.h"

namespace qiro::testing {
namespace {

// The texts at indices 7 to 10, from "exe" to "del qiro_plakor.exe", are placeholders that the
// filled command lines overwrite later. Their position therefore matters as much as their wording.
// The last line ends in a space, unlike the first pause, and the comparison is exact.
TEST(ScriptTemplate, HoldsTheSeventeenLinesWithTheirPlaceholders) {
  const Text rule71 = u"echo -----------------------------------------------------------------------";
  const Text rule75 = u"echo ---------------------------------------------------------------------------";
  // Guards the literals above, since a dash too many or too few is hard to spot by eye. The 5
  // stands for "echo " with its space, so the whole line has 76 characters. ASSERT stops the test
  // here, because a comparison against a mistyped rule would mislead.
  ASSERT_EQ(rule71.size(), 5u + 71u);
  ASSERT_EQ(rule75.size(), 5u + 75u);
  const std::vector<Text> expected = {
      u"echo off",
      u"cls",
      rule71,
      u"echo ★ダウンロードした圧縮プログラムを展開します。",
      u"echo \u3000すでに起動している場合は終了してからENTERキーを押してください。",
      rule71,
      u"pause",
      u"exe",
      u"copy",
      u"del",
      u"del qiro_plakor.exe",
      u"cls",
      rule75,
      u"echo 展開を完了しました。",
      u"echo 展開先の qiro_plakor フォルダから起動してみてください。",
      rule75,
      u"pause ",
  };
  EXPECT_EQ(script_template_lines(), expected);
  // Holds the count on its own, so that adding a line to both the template and the expected list
  // still fails here.
  EXPECT_EQ(script_template_lines().size(), 17u);
}

TEST(FilledScriptLines, AskForTheRootAfreshAtEveryOccurrence) {
  // A root that changes between two lookups shows which occurrence asked when.
  int lookups = 0;
  // Each call gives a new root: R1, then R2, and so on. The cast is needed because u'0' plus an
  // int is an int, which braces refuse to narrow to char16_t. One digit is enough for up to nine
  // lookups.
  const auto root = [&lookups] { return Text{u'R', static_cast<char16_t>(u'0' + ++lookups)}; };
  const auto lines = filled_script_lines(root);
  // Four lines need five lookups, as xcopy names the root twice, once for its source and once for
  // its target. The digits below also fix the order: the source takes R2 before the target takes
  // R3.
  EXPECT_EQ(lookups, 5);
  EXPECT_EQ(lines[0], u"\"R1\\qiro_plakor\\_download\\qiro_plakor.exe\"");
  EXPECT_EQ(lines[1], u"xcopy /Y /S /C \"R2\\qiro_plakor\\_download\\qiro_plakor\\*.*\" \"R3\\qiro_plakor\"");
  EXPECT_EQ(lines[2], u"del /Q /F /S \"R4\\qiro_plakor\\_download\\qiro_plakor\"");
  EXPECT_EQ(lines[3], u"del \"R5\\qiro_plakor\\_download\\qiro_plakor.exe\"");
}

struct SpellingCase {
  const char* name;
  std::uint32_t code_page;
  Text root;
  // When nullopt, the fake gets no entry for this root.
  std::optional<Text> short_form;
  std::optional<Text> expected;  // nullopt: no script may be written
};

// Percent signs are doubled because cmd reads %% in a batch file as one plain %, so 100% has to be
// written as 100%%. The doubling also applies to a short form: %~1 comes out as %%~1.
TEST(ScriptRootSpelling, KeepsTheRootWhereTheCodePageCanSpellItAndDoublesPercentSigns) {
  const SpellingCase cases[] = {
      {"ASCII with a space", 932, u"C:\\Users\\A B\\Desktop", std::nullopt, u"C:\\Users\\A B\\Desktop"},
      {"Japanese in 932", 932, u"C:\\Users\\山田 太郎\\Desktop", std::nullopt, u"C:\\Users\\山田 太郎\\Desktop"},
      {"accent in 850", 850, u"C:\\Users\\dé\\Desktop", std::nullopt, u"C:\\Users\\dé\\Desktop"},
      {"anything in UTF-8", 65001, u"C:\\Users\\Łukasz\\Desktop", std::nullopt, u"C:\\Users\\Łukasz\\Desktop"},
      {"drive root", 932, u"c:", std::nullopt, u"c:"},
      {"percent signs", 932, u"C:\\Users\\100%\\%USERNAME%", std::nullopt, u"C:\\Users\\100%%\\%%USERNAME%%"},
      {"letter 932 lacks, short form", 932, u"C:\\Users\\Łukasz\\Desktop", u"C:\\Users\\UKASZ~1\\Desktop",
       u"C:\\Users\\UKASZ~1\\Desktop"},
      {"Japanese in 850, short form", 850, u"C:\\Users\\山田\\Desktop", u"C:\\Users\\B63D~1\\Desktop",
       u"C:\\Users\\B63D~1\\Desktop"},
      {"short form with a percent sign", 932, u"C:\\Users\\Ł%\\Desktop", u"C:\\Users\\%~1\\Desktop",
       u"C:\\Users\\%%~1\\Desktop"},
      {"letter 932 lacks, no short form", 932, u"C:\\Users\\Łukasz\\Desktop", std::nullopt, std::nullopt},
      {"short form 932 lacks too", 932, u"C:\\Users\\Łukasz\\Desktop", u"C:\\Users\\Ł~1\\Desktop", std::nullopt},
  };
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto code_page = make_script_code_page(c.code_page);
    FakeShortPaths short_paths;
    // Keyed by the root as given. For the root holding Ł%, the entry is found only if the lookup
    // happens with the single percent sign, before any doubling.
    if (c.short_form) short_paths.forms[c.root] = *c.short_form;
    if (c.expected) {
      EXPECT_EQ(script_root_spelling(c.root, *code_page, short_paths), *c.expected);
    } else {
      // A path must not fall back to a substitute character as the banners do, since the commands
      // would then name a different folder. An exception is expected when the short form is absent
      // or itself holds a letter the code page lacks.
      EXPECT_THROW(script_root_spelling(c.root, *code_page, short_paths), UpdateScriptError);
    }
  }
}

struct BytesCase {
  std::uint32_t code_page;
  // Goes into the commands as it stands, without script_root_spelling, so it must be a path the
  // code page can spell and hold no percent sign.
  Text desktop;
  std::string expected;
};

// Expected bytes were worked out apart from this code, line by line, from
// the code pages' published tables.
TEST(ScriptFileBytes, SeventeenLinesEndedByCrLfInTheCodePageWithoutByteOrderMark) {
  // Some literals are split because a hex escape swallows every hex digit after it: "\x81" "B" is
  // two bytes, while "\x81B" would be one oversized escape. In 932 the second byte of a letter may
  // be plain ASCII, as that B is. In 850 each missing letter becomes one question mark, so the ten
  // characters of the line after the second cls give ten.
  const BytesCase cases[] = {
      {932, u"C:\\Users\\山田 太郎\\Desktop",
       "echo off\r\n"
       "cls\r\n"
       "echo -----------------------------------------------------------------------\r\n"
       "echo \x81\x9A\x83_\x83"
       "E\x83\x93\x83\x8D\x81["
       "\x83h\x82\xB5\x82\xBD\x88\xB3\x8Fk\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xF0\x93W\x8AJ\x82\xB5\x82\xDC\x82\xB7"
       "\x81"
       "B\r\n"
       "echo "
       "\x81@"
       "\x82\xB7\x82\xC5\x82\xC9\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x8F\xEA\x8D\x87\x82\xCD\x8FI\x97\xB9\x82"
       "\xB5\x82\xC4\x82\xA9\x82\xE7"
       "ENTER\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
       "B\r\n"
       "echo -----------------------------------------------------------------------\r\n"
       "pause\r\n"
       "\"C:\\Users\\\x8ER\x93"
       "c \x91\xBE\x98Y\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"\r\n"
       "xcopy /Y /S /C \"C:\\Users\\\x8ER\x93"
       "c \x91\xBE\x98Y\\Desktop\\qiro_plakor\\_download\\qiro_plakor\\*.*\" \"C:\\Users\\\x8ER\x93"
       "c \x91\xBE\x98Y\\Desktop\\qiro_plakor\"\r\n"
       "del /Q /F /S \"C:\\Users\\\x8ER\x93"
       "c \x91\xBE\x98Y\\Desktop\\qiro_plakor\\_download\\qiro_plakor\"\r\n"
       "del \"C:\\Users\\\x8ER\x93"
       "c \x91\xBE\x98Y\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"\r\n"
       "cls\r\n"
       "echo ---------------------------------------------------------------------------\r\n"
       "echo \x93W\x8AJ\x82\xF0\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
       "B\r\n"
       "echo \x93W\x8AJ\x90\xE6\x82\xCC qiro_plakor "
       "\x83t\x83H\x83\x8B\x83_"
       "\x82\xA9\x82\xE7\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xDD\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
       "B\r\n"
       "echo ---------------------------------------------------------------------------\r\n"
       "pause \r\n"},
      // 850 has no Japanese letters: the banners fall back to the default
      // character, except the ideographic space, whose best fit is a space.
      {850, u"C:\\Users\\dé\\Desktop",
       "echo off\r\n"
       "cls\r\n"
       "echo -----------------------------------------------------------------------\r\n"
       "echo ???????????????????????\r\n"
       "echo  ??????????????????ENTER???????????\r\n"
       "echo -----------------------------------------------------------------------\r\n"
       "pause\r\n"
       "\"C:\\Users\\d\x82\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"\r\n"
       "xcopy /Y /S /C \"C:\\Users\\d\x82\\Desktop\\qiro_plakor\\_download\\qiro_plakor\\*.*\" "
       "\"C:\\Users\\d\x82\\Desktop\\qiro_plakor\"\r\n"
       "del /Q /F /S \"C:\\Users\\d\x82\\Desktop\\qiro_plakor\\_download\\qiro_plakor\"\r\n"
       "del \"C:\\Users\\d\x82\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"\r\n"
       "cls\r\n"
       "echo ---------------------------------------------------------------------------\r\n"
       "echo ??????????\r\n"
       "echo ???? qiro_plakor ?????????????????\r\n"
       "echo ---------------------------------------------------------------------------\r\n"
       "pause \r\n"},
      // UTF-8 too goes without a byte-order mark: cmd would take it for part
      // of the first command.
      {65001, u"C:\\Users\\山田 太郎\\Desktop",
       "echo off\r\n"
       "cls\r\n"
       "echo -----------------------------------------------------------------------\r\n"
       "echo "
       "\xE2\x98\x85\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89\xE3\x81\x97\xE3\x81\x9F"
       "\xE5\x9C\xA7\xE7\xB8\xAE\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB0\xE3\x83\xA9\xE3\x83\xA0\xE3\x82\x92\xE5\xB1\x95"
       "\xE9\x96\x8B\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\r\n"
       "echo "
       "\xE3\x80\x80\xE3\x81\x99\xE3\x81\xA7\xE3\x81\xAB\xE8\xB5\xB7\xE5\x8B\x95\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x84"
       "\xE3\x82\x8B\xE5\xA0\xB4\xE5\x90\x88\xE3\x81\xAF\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8B"
       "\xE3\x82\x89"
       "ENTER\xE3\x82\xAD\xE3\x83\xBC\xE3\x82\x92\xE6\x8A\xBC\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81"
       "\x95\xE3\x81\x84\xE3\x80\x82\r\n"
       "echo -----------------------------------------------------------------------\r\n"
       "pause\r\n"
       "\"C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0 "
       "\xE5\xA4\xAA\xE9\x83\x8E\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"\r\n"
       "xcopy /Y /S /C \"C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0 "
       "\xE5\xA4\xAA\xE9\x83\x8E\\Desktop\\qiro_plakor\\_download\\qiro_plakor\\*.*\" "
       "\"C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E\\Desktop\\qiro_plakor\"\r\n"
       "del /Q /F /S \"C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0 "
       "\xE5\xA4\xAA\xE9\x83\x8E\\Desktop\\qiro_plakor\\_download\\qiro_plakor\"\r\n"
       "del \"C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0 "
       "\xE5\xA4\xAA\xE9\x83\x8E\\Desktop\\qiro_plakor\\_download\\qiro_plakor.exe\"\r\n"
       "cls\r\n"
       "echo ---------------------------------------------------------------------------\r\n"
       "echo "
       "\xE5\xB1\x95\xE9\x96\x8B\xE3\x82\x92\xE5\xAE\x8C\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F"
       "\xE3\x80\x82\r\n"
       "echo \xE5\xB1\x95\xE9\x96\x8B\xE5\x85\x88\xE3\x81\xAE qiro_plakor "
       "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80\xE3\x81\x8B\xE3\x82\x89\xE8\xB5\xB7\xE5\x8B\x95\xE3\x81\x97"
       "\xE3\x81\xA6\xE3\x81\xBF\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82\r\n"
       "echo ---------------------------------------------------------------------------\r\n"
       "pause \r\n"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.code_page);
    const auto code_page = make_script_code_page(c.code_page);
    std::vector<Text> lines = script_template_lines();
    // The same desktop is returned for all five lookups. The reference to c is used during this
    // call, within the same loop pass.
    const auto filled = filled_script_lines([&c] { return c.desktop; });
    // Overwrites in place and does not grow the vector, so the template must already hold a slot
    // for each filled line. The expected bytes put these right after the first pause, leaving the
    // closing banner untouched.
    std::copy(filled.begin(), filled.end(), lines.begin() + kFirstFilledLine);
    // Comparing the whole string also covers what is easy to lose: no bytes before "echo off", CR
    // LF after the last line too, and the space after the final pause.
    EXPECT_EQ(script_file_bytes(lines, *code_page), c.expected);
  }
}

}  // namespace
}  // namespace qiro::testing
