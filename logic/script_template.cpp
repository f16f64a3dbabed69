#include "logic/script_template.h"

namespace qiro {

namespace {

// "echo " and a rule of hyphen-minus characters, as the banners draw it.
Text rule_line(Text::size_type length) { return u"echo " + Text(length, u'-'); }

}  // namespace

std::vector<Text> script_template_lines() {
  return {
      u"echo off",
      u"cls",
      rule_line(71),
      u"echo ★ダウンロードした圧縮プログラムを展開します。",
      // The character after "echo " is an ideographic space (U+3000): it indents
      // the line under the star of the line above.
      u"echo \u3000すでに起動している場合は終了してからENTERキーを押してください。",
      rule_line(71),
      u"pause",
      u"exe",
      u"copy",
      u"del",
      u"del qiro_plakor.exe",
      u"cls",
      rule_line(75),
      u"echo 展開を完了しました。",
      u"echo 展開先の qiro_plakor フォルダから起動してみてください。",
      rule_line(75),
      u"pause ",
  };
}

}  // namespace qiro
