// Loaded into the program's own process by the driver's `probe` command. It
// reads what only the owning process can read — each control's font (GDI
// objects belong to their process), the colours the window hands its
// controls for painting, and the system menu — writes them as JSON beside
// this DLL, and unloads itself.
#include <windows.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "ui/control_ids.h"
#include "win/unique_handle.h"

namespace {

using qiro::e2e::json_array;
using qiro::e2e::json_bool;
using qiro::e2e::json_int;
using qiro::e2e::json_string;
using qiro::e2e::json_string_utf8;
using qiro::e2e::JsonObject;

constexpr UINT kMessageTimeoutMs = 5000;

HWND own_main_window() {
  HWND window = FindWindowW(qiro::ui::kMainWindowClass, nullptr);
  DWORD pid = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &pid);
  return pid == GetCurrentProcessId() ? window : nullptr;
}

std::string colour_json(COLORREF colour) {
  return json_array({json_int(GetRValue(colour)), json_int(GetGValue(colour)), json_int(GetBValue(colour))});
}

std::string font_json(HWND control) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result)) {
    return JsonObject().add("error", json_string_utf8("WM_GETFONT not answered")).str();
  }
  if (result == 0) return "null";  // the system font
  LOGFONTW logfont{};
  if (GetObjectW(reinterpret_cast<HFONT>(result), sizeof logfont, &logfont) == 0) {
    return JsonObject().add("error", json_string_utf8("GetObjectW failed")).str();
  }
  return JsonObject()
      .add("face", json_string(logfont.lfFaceName))
      .add("height", json_int(logfont.lfHeight))
      .add("weight", json_int(logfont.lfWeight))
      .add("italic", json_bool(logfont.lfItalic != 0))
      .add("charset", json_int(logfont.lfCharSet))
      .str();
}

// The size of the control's text in the control's own font
// (GetTextExtentPoint32W), and the width of a digit in it, which a radio
// button leaves as half a gap between its check glyph and its text.
std::string text_measure_json(HWND control) {
  DWORD_PTR font = 0;
  if (!SendMessageTimeoutW(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &font)) return "null";
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
  const qiro::win::UniqueWindowDc dc = qiro::win::get_window_dc(control);
  if (!dc) return "null";
  const qiro::win::UniqueSelection selected =
      qiro::win::select_into(dc.get().dc, font != 0 ? reinterpret_cast<HFONT>(font) : GetStockObject(SYSTEM_FONT));
  SIZE extent{};
  SIZE digit{};
  if (!GetTextExtentPoint32W(dc.get().dc, text.c_str(), static_cast<int>(text.size()), &extent) ||
      !GetTextExtentPoint32W(dc.get().dc, L"0", 1, &digit)) {
    return "null";
  }
  return JsonObject()
      .add("text_extent", JsonObject().add("cx", json_int(extent.cx)).add("cy", json_int(extent.cy)).str())
      .add("zero_width", json_int(digit.cx))
      .str();
}

// What the parent answers to WM_CTLCOLORSTATIC for the control (labels, the
// panel and radio buttons ask with this message before they paint).
std::string static_colours_json(HWND main_window, HWND control) {
  const qiro::win::UniqueMemoryDc memory_dc = [] {
    const qiro::win::UniqueWindowDc screen = qiro::win::get_window_dc(nullptr);
    return qiro::win::UniqueMemoryDc(CreateCompatibleDC(screen.get().dc));
  }();
  if (!memory_dc) return "null";
  const HDC dc = memory_dc.get();
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  DWORD_PTR result = 0;
  const BOOL answered =
      SendMessageTimeoutW(main_window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control), SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result);
  JsonObject object;
  object.add("text", colour_json(GetTextColor(dc))).add("back", colour_json(GetBkColor(dc)));
  LOGBRUSH brush{};
  if (answered && result != 0 && GetObjectW(reinterpret_cast<HBRUSH>(result), sizeof brush, &brush) != 0 &&
      brush.lbStyle == BS_SOLID) {
    object.add("brush", colour_json(brush.lbColor));
  } else {
    object.add("brush", "null");
  }
  return object.str();
}

BOOL CALLBACK collect_child(HWND child, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
  return TRUE;
}

std::string system_menu_json(HWND main_window) {
  HMENU menu = GetSystemMenu(main_window, FALSE);
  if (menu == nullptr) return "null";
  std::vector<std::string> items;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    items.push_back(JsonObject()
                        .add("id", json_int(info.wID))
                        .add("separator", json_bool((info.fType & MFT_SEPARATOR) != 0))
                        .add("disabled", json_bool((info.fState & MFS_DISABLED) != 0))
                        .add("grayed", json_bool((info.fState & MFS_GRAYED) != 0))
                        .add("text", json_string(text))
                        .str());
  }
  return json_array(items);
}

std::string probe_json() {
  HWND main_window = own_main_window();
  if (main_window == nullptr) {
    return JsonObject().add("ok", json_bool(false)).add("error", json_string_utf8("no main window here")).str();
  }
  std::vector<HWND> children;
  EnumChildWindows(main_window, collect_child, reinterpret_cast<LPARAM>(&children));
  std::vector<std::string> controls;
  for (HWND child : children) {
    if (GetParent(child) != main_window) continue;
    controls.push_back(JsonObject()
                           .add("id", json_int(GetDlgCtrlID(child)))
                           .add("font", font_json(child))
                           .add("colours", static_colours_json(main_window, child))
                           .add("text", text_measure_json(child))
                           .str());
  }
  const UINT dpi = GetDpiForWindow(main_window);
  return JsonObject()
      .add("ok", json_bool(true))
      .add("dpi", json_int(dpi))
      .add("menu_check", json_int(GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi)))
      .add("window_font", font_json(main_window))
      .add("button_face", colour_json(GetSysColor(COLOR_BTNFACE)))
      .add("system_menu", system_menu_json(main_window))
      .add("controls", json_array(controls))
      .str();
}

std::wstring result_path(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.erase(folder.find_last_of(L'\\') + 1);
  return folder + L"qiro_e2e_probe_" + std::to_wstring(GetCurrentProcessId()) + L".json";
}

void write_result(const std::wstring& path, const std::string& json) {
  const std::wstring temporary = path + L".tmp";
  BOOL wrote = FALSE;
  DWORD written = 0;
  {
    const qiro::win::UniqueFile file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    wrote = WriteFile(file.get(), json.data(), static_cast<DWORD>(json.size()), &written, nullptr);
  }
  // Renamed only when complete, so the driver never reads half a result.
  if (wrote && written == json.size()) MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

DWORD WINAPI probe_thread(void* module) {
  std::string json;
  try {
    json = probe_json();
  } catch (...) {
    json = R"({"ok":false,"error":"the probe failed"})";
  }
  write_result(result_path(static_cast<HMODULE>(module)), json);
  // Unloaded again, so that the next probe runs afresh.
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    // The work needs the window's thread to answer messages, which must not
    // happen under the loader lock: a thread of our own does it.
    const qiro::win::UniqueHandle thread(CreateThread(nullptr, 0, probe_thread, instance, 0, nullptr));
    if (!thread) return FALSE;
  }
  return TRUE;
}
