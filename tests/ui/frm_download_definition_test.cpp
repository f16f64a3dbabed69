/*
 * Checks the table that the form's controls are made from as plain data, without opening a window.
 * Rows are looked up by name and compared with the separately written expectations, then the table
 * is searched for doubles and extra rows, and last come the window's constants and the event
 * handlers. The lookup returns the first row of a name, so the other tests lean on the one that
 * proves names unique.
 */
#include "ui/frm_download_definition.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>

#include "tests/ui/expected_controls.h"
#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"

namespace qiro::ui {
namespace {

using test::ExpectedControl;
using test::kExpectedControls;
using test::kNoColour;

// The row of the control of the design's `name`: the names are what this
// test checks; nullptr when the table has none.
const ControlDefinition* find_control(const char* name) {
  for (const ControlDefinition& control : frm_download_controls()) {
    // Making a std::string compares the characters; two const char pointers would compare by
    // address. The result points into the table's own row and is good for as long as that row
    // exists.
    if (std::string(control.name) == name) return &control;
  }
  return nullptr;
}

TEST(FrmDownloadDefinition, EveryWindowedControlIsAsTheFormDescribesIt) {
  for (const ExpectedControl& expected : kExpectedControls) {
    SCOPED_TRACE(expected.name);
    const ControlDefinition* control = find_control(expected.name);
    // A missing row ends the whole test here, since each check below reads through the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->id, expected.id);
    EXPECT_EQ(control->left, expected.left);
    EXPECT_EQ(control->top, expected.top);
    EXPECT_EQ(control->width, expected.width);
    EXPECT_EQ(control->height, expected.height);
    // Null means that the control has no text, which is kept apart from an empty one. It needs its
    // own branch because a std::wstring must not be built from a null pointer.
    if (expected.text == nullptr) {
      EXPECT_EQ(control->text, nullptr);
    } else {
      ASSERT_NE(control->text, nullptr);
      EXPECT_EQ(std::wstring(control->text), std::wstring(expected.text));
    }
    // A row without a font takes the default, so the comparison is made on the font that results.
    // The height is positive here; the window's LOGFONTW carries it negated.
    const FontStyle font = control->font.value_or(kDefaultFont);
    EXPECT_EQ(std::wstring(font.face), std::wstring(expected.face ? expected.face : L"Tahoma"));
    EXPECT_EQ(font.height, expected.font_height);
    EXPECT_EQ(font.bold, expected.bold);
    if (expected.text_color == kNoColour) {
      EXPECT_FALSE(control->text_color.has_value());
    } else {
      // An optional without a value is unequal to any colour, so a row that lacks its colour fails
      // here as well.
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
    // insert reports false in second when the value is already there, which exposes a double.
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
    EXPECT_TRUE(ids.insert(control.id).second) << control.name;
    // The timer and the HTTP client have no window, and the expected table lists windowed
    // controls, so these two kinds stay out of the count.
    if (control.kind != ControlKind::Timer && control.kind != ControlKind::HttpClient) ++windowed;
    // A negative tab order means no place in the order, and several rows may share it.
    if (control.tab_order >= 0) {
      EXPECT_TRUE(tab_orders.insert(control.tab_order).second) << control.name;
    }
  }
  EXPECT_EQ(windowed, static_cast<int>(std::size(kExpectedControls)));
  EXPECT_EQ(names, (std::set<std::string>{"Label1", "Label2", "Label3", "Bevel1", "Label4", "rb_desktop", "Label5",
                                          "Label6", "rb_c_drive", "rb_d_drive", "btn_download", "btn_prog_update",
                                          "Panel_download_size", "ProgressBar1", "Memo_bat", "IdHTTP1", "Timer1"}));
  // With doubles ruled out above, this set proves that the order runs from 0 to 7 without a gap.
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
  // An unknown name must give nullptr, which the ASSERT in the first test depends on.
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
  // The total is compared as well as the single bindings, so a handler added to some other control
  // fails even while the four listed ones are right. A new binding needs a row in the list above.
  EXPECT_EQ(bound, static_cast<int>(std::size(bindings)));
  for (const Binding& binding : bindings) {
    SCOPED_TRACE(binding.name);
    // The event is checked apart from the handler: the right method on the wrong event would
    // otherwise go unnoticed.
    EXPECT_EQ(find_control(binding.name)->event, binding.event);
    EXPECT_TRUE(find_control(binding.name)->handler == binding.handler);
  }
}

}  // namespace
}  // namespace qiro::ui
