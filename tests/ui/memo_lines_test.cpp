#include "ui/memo_lines.h"

#include <gtest/gtest.h>

namespace qiro::ui {
namespace {

TEST(MemoLines, SplitCountsLinesAsTheTextControlDoes) {
  struct Case {
    Text text;
    std::vector<Text> lines;
  };
  const Case cases[] = {
      {u"", {}},
      {u"echo off", {u"echo off"}},
      {u"echo off\r\ncls", {u"echo off", u"cls"}},
      {u"echo off\r\ncls\r\n", {u"echo off", u"cls"}},  // a final CR LF adds no line
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},               // empty lines inside count
      {u"\r\n", {u""}},
      {u"pause \r\n\r\n", {u"pause ", u""}},  // only the last empty one is dropped
      {u"a\nb", {u"a\nb"}},                   // a bare LF does not end a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(text_to_utf8(c.text)));
    EXPECT_EQ(split_lines(c.text), c.lines);
  }
}

TEST(MemoLines, JoinPutsCrLfBetweenLinesOnly) {
  EXPECT_EQ(join_lines({}), u"");
  EXPECT_EQ(join_lines({u"echo off"}), u"echo off");
  EXPECT_EQ(join_lines({u"echo off", u"", u"pause "}), u"echo off\r\n\r\npause ");
  const std::vector<Text> lines{u"echo off", u"cls", u"del \"c:\\qiro_plakor\\_download\\qiro_plakor.exe\""};
  EXPECT_EQ(split_lines(join_lines(lines)), lines);
}

}  // namespace
}  // namespace qiro::ui
