#include "ui/frm_download_definition.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>

#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"

namespace qiro::ui {
namespace {

// What the window must show, written out again here independently of the
// table in ui/ (the Japanese texts with the characters that are easy to get
// wrong spelled as escapes).
struct Expected {
  const char* name;
  int id;
  int left, top, width, height;
  const wchar_t* text;
  const wchar_t* face;  // nullptr: the window's default font
  int font_height;
  bool bold;
  Rgb text_color;
  int tab_order;
  bool visible;
};

constexpr Rgb kNone{1, 2, 3};  // "not given" marker for the table below

const Expected kExpected[] = {
    {"Label1", 1011, 8, 8, 621, 41, L"\u300Cキロプラコル\u300Dをダウンロードするプログラムです\u3002", L"メイリオ", 27, true,
     {0, 0, 160}, -1, true},
    {"Label2", 1012, 21, 48, 586, 23,
     L"ダウンロードに成功するとデスクトップ上に qiro_plakor フォルダが作成されます\u3002", L"メイリオ", 15, false,
     {0, 0, 160}, -1, true},
    {"Label3", 1013, 21, 69, 345, 23, L"このプログラムは\u3001最新版への更新にも使えます\u3002", L"メイリオ", 15, false,
     {0, 0, 160}, -1, true},
    {"Bevel1", 1014, 15, 101, 596, 3, nullptr, nullptr, 11, false, kNone, -1, true},
    {"Label4", 1015, 31, 114, 208, 24, L"ダウンロード先のオプション", L"メイリオ", 16, true, {255, 0, 0}, -1, true},
    {"rb_desktop", 1016, 31, 141, 386, 17, L"デスクトップ上に qiro_plakor フォルダを作成\uFF08標準\uFF09", L"メイリオ", 13,
     true, {0, 0, 255}, 5, true},
    {"Label5", 1017, 44, 173, 360, 18, L"\u203Bユーザー名が悪影響してデスクトップ上で正常稼働できない時は", L"メイリオ",
     12, false, {128, 0, 0}, -1, true},
    {"Label6", 1018, 56, 191, 156, 18, L"以下を試してみてください\u3002", L"メイリオ", 12, false, {128, 0, 0}, -1, true},
    {"rb_c_drive", 1019, 31, 220, 346, 17, L"Cドライブの C:\x5Cqiro_plakor にフォルダを作成", L"メイリオ", 13, true,
     {0, 0, 255}, 6, true},
    {"rb_d_drive", 1020, 31, 238, 346, 17, L"Dドライブの D:\x5Cqiro_plakor にフォルダを作成", L"メイリオ", 13, true,
     {0, 0, 255}, 7, true},
    {"btn_download", 1021, 21, 287, 276, 47, L"\u300Cキロプラコル\u300Dダウンロード開始", L"メイリオ", 16, true,
     {0, 128, 0}, 0, true},
    {"btn_prog_update", 1022, 563, 292, 117, 38, L"更\u3000新", nullptr, 11, false, kNone, 3, false},
    {"Panel_download_size", 1023, 21, 340, 276, 24, nullptr, L"メイリオ", 13, false, {255, 255, 255}, 1, true},
    {"ProgressBar1", 1024, 303, 340, 489, 24, nullptr, nullptr, 11, false, kNone, 2, true},
    {"Memo_bat", 1025, 720, -120, 289, 219, nullptr, nullptr, 11, false, kNone, 4, false},
};

TEST(FrmDownloadDefinition, EveryWindowedControlIsAsTheFormDescribesIt) {
  for (const Expected& expected : kExpected) {
    SCOPED_TRACE(expected.name);
    const ControlDefinition* control = find_control(expected.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->id, expected.id);
    EXPECT_EQ(control->left, expected.left);
    EXPECT_EQ(control->top, expected.top);
    EXPECT_EQ(control->width, expected.width);
    EXPECT_EQ(control->height, expected.height);
    if (expected.text == nullptr) {
      EXPECT_EQ(control->text, nullptr);
    } else {
      ASSERT_NE(control->text, nullptr);
      EXPECT_EQ(std::wstring(control->text), std::wstring(expected.text));
    }
    const FontStyle font = control->font.value_or(kDefaultFont);
    EXPECT_EQ(std::wstring(font.face), std::wstring(expected.face ? expected.face : L"Tahoma"));
    EXPECT_EQ(font.height, expected.font_height);
    EXPECT_EQ(font.bold, expected.bold);
    if (expected.text_color == kNone) {
      EXPECT_FALSE(control->text_color.has_value());
    } else {
      EXPECT_EQ(control->text_color, expected.text_color);
    }
    EXPECT_EQ(control->tab_order, expected.tab_order);
    EXPECT_EQ(control->visible, expected.visible);
  }
}

TEST(FrmDownloadDefinition, TableHoldsEachControlOnceWithItsOwnId) {
  std::set<std::string> names;
  std::set<int> ids;
  std::set<int> tab_orders;
  int windowed = 0;
  for (const ControlDefinition& control : frm_download_controls()) {
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
    if (control.id != 0) {
      ++windowed;
      EXPECT_TRUE(ids.insert(control.id).second) << control.name;
    }
    if (control.tab_order >= 0) {
      EXPECT_TRUE(tab_orders.insert(control.tab_order).second) << control.name;
    }
  }
  EXPECT_EQ(windowed, static_cast<int>(std::size(kExpected)));
  EXPECT_EQ(names, (std::set<std::string>{"Label1", "Label2", "Label3", "Bevel1", "Label4", "rb_desktop", "Label5",
                                          "Label6", "rb_c_drive", "rb_d_drive", "btn_download", "btn_prog_update",
                                          "Panel_download_size", "ProgressBar1", "Memo_bat", "IdHTTP1", "Timer1"}));
  EXPECT_EQ(tab_orders, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(FrmDownloadDefinition, WindowAndParticularControls) {
  EXPECT_EQ(kClientWidth, 814);
  EXPECT_EQ(kClientHeight, 387);
  EXPECT_EQ(std::wstring(kDefaultFont.face), L"Tahoma");
  EXPECT_EQ(kDefaultFont.height, 11);
  EXPECT_FALSE(kDefaultFont.bold);
  EXPECT_EQ(std::wstring(kMainWindowCaption), L"プログラムのダウンロード\u3000");
  EXPECT_EQ(std::wstring(kMainWindowClass), L"Tfrm_download");

  EXPECT_EQ(find_control("Panel_download_size")->background, (Rgb{41, 115, 150}));
  EXPECT_TRUE(find_control("rb_desktop")->checked);
  EXPECT_FALSE(find_control("rb_c_drive")->checked);
  EXPECT_FALSE(find_control("rb_d_drive")->checked);
  EXPECT_EQ(find_control("Timer1")->timer_interval_ms, 1000u);
  EXPECT_EQ(find_control("nothing"), nullptr);
}

TEST(FrmDownloadDefinition, HandlersAreBoundAsTheEventTableSays) {
  struct Binding {
    const char* name;
    ControlEvent event;
    Handler handler;
  };
  const Binding bindings[] = {
      {"btn_download", ControlEvent::Click, &Tfrm_download::btn_downloadClick},
      {"btn_prog_update", ControlEvent::Click, &Tfrm_download::btn_prog_updateClick},
      {"Label4", ControlEvent::DoubleClick, &Tfrm_download::Label4DblClick},
      {"Timer1", ControlEvent::Timer, &Tfrm_download::Timer1Timer},
  };
  int bound = 0;
  for (const ControlDefinition& control : frm_download_controls()) {
    if (control.handler != nullptr) ++bound;
  }
  EXPECT_EQ(bound, static_cast<int>(std::size(bindings)));
  for (const Binding& binding : bindings) {
    SCOPED_TRACE(binding.name);
    EXPECT_EQ(find_control(binding.name)->event, binding.event);
    EXPECT_TRUE(find_control(binding.name)->handler == binding.handler);
  }
}

}  // namespace
}  // namespace qiro::ui
