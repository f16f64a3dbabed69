/*
 * Keeps the main window's controls as one constant table of 17 rows and gives two ways to read it:
 * the whole table in order, or one row by its name. A row carries place, text, look and tab order
 * and, where it has an event, a pointer to the Tfrm_download member that handles it. Both ways
 * hand out the table's own static memory, so nothing is copied and nothing needs freeing. The rows
 * are positional, so the values must keep the field order of ControlDefinition.
 */
#include "ui/frm_download_definition.h"

#include <array>
#include <cstring>

#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"

namespace qiro::ui {

namespace {

// Each row that sets a font uses this face; the others hold std::nullopt.
constexpr wchar_t kMeiryo[] = L"メイリオ";
// The bytes are in red, green, blue order, so {0, 0, 160} is a dark blue.
constexpr Rgb kDarkBlue{0, 0, 160};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kMaroon{128, 0, 0};
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kWhite{255, 255, 255};
// Panel_download_size is the only row with a background of its own, paired there with white text.
constexpr Rgb kPanelBlue{41, 115, 150};

// Shared by the three destination radio buttons so that they stay alike.
constexpr FontStyle kRadioFont{kMeiryo, 13, true};

using K = ControlKind;
using E = ControlEvent;

// name, id, kind, left, top, width, height, text, font, text colour,
// background, tab order, visible, checked, event, handler, timer interval.
// Memo_bat's text is the update script template (logic/script_template.h),
// which the window puts in when it creates the control.
const std::array<ControlDefinition, 17> kControls{{
    {"Label1", kIdLabel1, K::Label, 8, 8, 621, 41, L"「キロプラコル」をダウンロードするプログラムです。",
     FontStyle{kMeiryo, 27, true}, kDarkBlue, std::nullopt, -1, true, false, E::None, nullptr, 0},
    {"Label2", kIdLabel2, K::Label, 21, 48, 586, 23,
     L"ダウンロードに成功するとデスクトップ上に qiro_plakor フォルダが作成されます。", FontStyle{kMeiryo, 15, false},
     kDarkBlue, std::nullopt, -1, true, false, E::None, nullptr, 0},
    {"Label3", kIdLabel3, K::Label, 21, 69, 345, 23, L"このプログラムは、最新版への更新にも使えます。",
     FontStyle{kMeiryo, 15, false}, kDarkBlue, std::nullopt, -1, true, false, E::None, nullptr, 0},
    {"Bevel1", kIdBevel1, K::Bevel, 15, 101, 596, 3, nullptr, std::nullopt, std::nullopt, std::nullopt, -1, true, false,
     E::None, nullptr, 0},
    {"Label4", kIdLabel4, K::Label, 31, 114, 208, 24, L"ダウンロード先のオプション", FontStyle{kMeiryo, 16, true}, kRed,
     std::nullopt, -1, true, false, E::DoubleClick, &Tfrm_download::Label4DblClick, 0},
    {"rb_desktop", kIdRbDesktop, K::RadioButton, 31, 141, 386, 17,
     L"デスクトップ上に qiro_plakor フォルダを作成（標準）", kRadioFont, kBlue, std::nullopt, 5, true, true, E::None,
     nullptr, 0},
    {"Label5", kIdLabel5, K::Label, 44, 173, 360, 18, L"※ユーザー名が悪影響してデスクトップ上で正常稼働できない時は",
     FontStyle{kMeiryo, 12, false}, kMaroon, std::nullopt, -1, true, false, E::None, nullptr, 0},
    {"Label6", kIdLabel6, K::Label, 56, 191, 156, 18, L"以下を試してみてください。", FontStyle{kMeiryo, 12, false},
     kMaroon, std::nullopt, -1, true, false, E::None, nullptr, 0},
    {"rb_c_drive", kIdRbCDrive, K::RadioButton, 31, 220, 346, 17, L"Cドライブの C:\\qiro_plakor にフォルダを作成",
     kRadioFont, kBlue, std::nullopt, 6, true, false, E::None, nullptr, 0},
    {"rb_d_drive", kIdRbDDrive, K::RadioButton, 31, 238, 346, 17, L"Dドライブの D:\\qiro_plakor にフォルダを作成",
     kRadioFont, kBlue, std::nullopt, 7, true, false, E::None, nullptr, 0},
    {"btn_download", kIdBtnDownload, K::PictureButton, 21, 287, 276, 47, L"「キロプラコル」ダウンロード開始",
     FontStyle{kMeiryo, 16, true}, kGreen, std::nullopt, 0, true, false, E::Click, &Tfrm_download::btn_downloadClick,
     0},
    {"btn_prog_update", kIdBtnProgUpdate, K::PushButton, 563, 292, 117, 38, L"更\u3000新", std::nullopt, std::nullopt,
     std::nullopt, 3, false, false, E::Click, &Tfrm_download::btn_prog_updateClick, 0},
    {"Panel_download_size", kIdPanelDownloadSize, K::Panel, 21, 340, 276, 24, nullptr, FontStyle{kMeiryo, 13, false},
     kWhite, kPanelBlue, 1, true, false, E::None, nullptr, 0},
    {"ProgressBar1", kIdProgressBar1, K::ProgressBar, 303, 340, 489, 24, nullptr, std::nullopt, std::nullopt,
     std::nullopt, 2, true, false, E::None, nullptr, 0},
    {"Memo_bat", kIdMemoBat, K::Memo, 720, -120, 289, 219, nullptr, std::nullopt, std::nullopt, std::nullopt, 4, false,
     false, E::None, nullptr, 0},
    // Work begin, work and work end reach IdHTTP1WorkBegin, IdHTTP1Work and
    // IdHTTP1WorkEnd through the client's WorkListener (they carry arguments).
    {"IdHTTP1", 0, K::HttpClient, 0, 0, 0, 0, nullptr, std::nullopt, std::nullopt, std::nullopt, -1, false, false,
     E::None, nullptr, 0},
    {"Timer1", 0, K::Timer, 0, 0, 0, 0, nullptr, std::nullopt, std::nullopt, std::nullopt, -1, false, false, E::Timer,
     &Tfrm_download::Timer1Timer, 1000},
}};

}  // namespace

// The order is the table's, not the tab order: btn_download is the eleventh row but has tab order
// 0.
std::span<const ControlDefinition> frm_download_controls() { return kControls; }

// Scans the table for an exact, case-sensitive name: "Label1" gives the first row, "label1" gives
// null. The caller must check for null and must not pass a null name, since strcmp reads it.
const ControlDefinition* find_control(const char* name) {
  // By reference, because the address returned must be the table row's and not that of a loop
  // copy.
  for (const ControlDefinition& control : kControls) {
    // Each row needs a name: raising the array size without adding a row would leave one with a
    // null name for strcmp to read.
    if (std::strcmp(control.name, name) == 0) return &control;
  }
  return nullptr;
}

}  // namespace qiro::ui
