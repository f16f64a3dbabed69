#pragma once

// Child-window identifiers of the main window's controls. The end-to-end
// driver finds the controls by these numbers, so they are part of the
// program's outside contract: change them only together with tests/e2e.
namespace qiro::ui {

inline constexpr int kIdLabel1 = 1011;
inline constexpr int kIdLabel2 = 1012;
inline constexpr int kIdLabel3 = 1013;
inline constexpr int kIdBevel1 = 1014;
inline constexpr int kIdLabel4 = 1015;
inline constexpr int kIdRbDesktop = 1016;
inline constexpr int kIdLabel5 = 1017;
inline constexpr int kIdLabel6 = 1018;
inline constexpr int kIdRbCDrive = 1019;
inline constexpr int kIdRbDDrive = 1020;
inline constexpr int kIdBtnDownload = 1021;
inline constexpr int kIdBtnProgUpdate = 1022;
inline constexpr int kIdPanelDownloadSize = 1023;
inline constexpr int kIdProgressBar1 = 1024;
inline constexpr int kIdMemoBat = 1025;

// The rows of the components without a window, so that the window finds
// them in its control table by number as well; no child window has these.
inline constexpr int kIdIdHTTP1 = 1026;
inline constexpr int kIdTimer1 = 1027;

// The main window's class name and caption (the caption ends in U+3000).
inline constexpr wchar_t kMainWindowClass[] = L"Tfrm_download";
inline constexpr wchar_t kMainWindowCaption[] = L"プログラムのダウンロード\u3000";

}  // namespace qiro::ui
