#pragma once
// What the window must show, written out here from the product's control
// table independently of the table in ui/, so that a test compares the form
// and the real controls with it rather than with themselves. The Japanese
// texts' characters that are easy to get wrong are spelled as escapes.
#include "ui/frm_download_definition.h"

namespace qiro::ui::test {

enum class ExpectedKind { Label, Bevel, RadioButton, PictureButton, Button, Panel, ProgressBar, Memo };

struct ExpectedControl {
  const char* name;
  ExpectedKind kind;
  int id;
  int left, top, width, height;
  const wchar_t* text;  // nullptr: no text (Memo_bat holds the script template instead)
  const wchar_t* face;  // nullptr: the window's default font
  int font_height;
  bool bold;
  Rgb text_color;
  int tab_order;  // -1: none
  bool visible;
};

inline constexpr Rgb kNoColour{1, 2, 3};  // "not given" marker for the table below

using K = ExpectedKind;
inline const ExpectedControl kExpectedControls[] = {
    {"Label1", K::Label, 1011, 8, 8, 621, 41, L"\u300Cキロプラコル\u300Dをダウンロードするプログラムです\u3002",
     L"メイリオ", 27, true, {0, 0, 160}, -1, true},
    {"Label2", K::Label, 1012, 21, 48, 586, 23,
     L"ダウンロードに成功するとデスクトップ上に qiro_plakor フォルダが作成されます\u3002", L"メイリオ", 15, false,
     {0, 0, 160}, -1, true},
    {"Label3", K::Label, 1013, 21, 69, 345, 23, L"このプログラムは\u3001最新版への更新にも使えます\u3002", L"メイリオ",
     15, false, {0, 0, 160}, -1, true},
    {"Bevel1", K::Bevel, 1014, 15, 101, 596, 3, nullptr, nullptr, 11, false, kNoColour, -1, true},
    {"Label4", K::Label, 1015, 31, 114, 208, 24, L"ダウンロード先のオプション", L"メイリオ", 16, true, {255, 0, 0}, -1,
     true},
    {"rb_desktop", K::RadioButton, 1016, 31, 141, 386, 17,
     L"デスクトップ上に qiro_plakor フォルダを作成\uFF08標準\uFF09", L"メイリオ", 13, true, {0, 0, 255}, 5, true},
    {"Label5", K::Label, 1017, 44, 173, 360, 18, L"\u203Bユーザー名が悪影響してデスクトップ上で正常稼働できない時は",
     L"メイリオ", 12, false, {128, 0, 0}, -1, true},
    {"Label6", K::Label, 1018, 56, 191, 156, 18, L"以下を試してみてください\u3002", L"メイリオ", 12, false,
     {128, 0, 0}, -1, true},
    {"rb_c_drive", K::RadioButton, 1019, 31, 220, 346, 17, L"Cドライブの C:\x5Cqiro_plakor にフォルダを作成",
     L"メイリオ", 13, true, {0, 0, 255}, 6, true},
    {"rb_d_drive", K::RadioButton, 1020, 31, 238, 346, 17, L"Dドライブの D:\x5Cqiro_plakor にフォルダを作成",
     L"メイリオ", 13, true, {0, 0, 255}, 7, true},
    {"btn_download", K::PictureButton, 1021, 21, 287, 276, 47, L"\u300Cキロプラコル\u300Dダウンロード開始",
     L"メイリオ", 16, true, {0, 128, 0}, 0, true},
    {"btn_prog_update", K::Button, 1022, 563, 292, 117, 38, L"更\u3000新", nullptr, 11, false, kNoColour, 3, false},
    {"Panel_download_size", K::Panel, 1023, 21, 340, 276, 24, nullptr, L"メイリオ", 13, false, {255, 255, 255}, 1,
     true},
    {"ProgressBar1", K::ProgressBar, 1024, 303, 340, 489, 24, nullptr, nullptr, 11, false, kNoColour, 2, true},
    {"Memo_bat", K::Memo, 1025, 720, -120, 289, 219, nullptr, nullptr, 11, false, kNoColour, 4, false},
};

}  // namespace qiro::ui::test
