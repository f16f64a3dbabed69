/*
 * Reads the main window and its direct children from outside their process and folds the result
 * into one JSON object. dump_window_json takes the window's own geometry first, then lists the
 * children, and control_json turns each into an object of its own. Texts, check states and
 * progress values come from messages the program must answer, and a timeout there throws, so a
 * hung program ends the dump with an exception instead of a partial object.
 */
#include "window_dump.h"

#include <commctrl.h>

#include <vector>

#include "json_text.h"
#include "target_window.h"

namespace qiro::e2e {

namespace {

// Right and bottom lie just outside the rectangle, so plain differences give the size: left 10 and
// right 110 make a width of 100.
std::string rect_json(const RECT& rect) {
  return JsonObject()
      .add("left", json_int(rect.left))
      .add("top", json_int(rect.top))
      .add("width", json_int(rect.right - rect.left))
      .add("height", json_int(rect.bottom - rect.top))
      .str();
}

std::string progress_json(HWND control) {
  // PBM_GETRANGE answers the limit asked for as its result when given no
  // structure, which is the only form that works across processes.
  const LRESULT low = send_query(control, PBM_GETRANGE, TRUE, 0);
  // The wparam picks the limit: TRUE asks for the low one, FALSE for the high one.
  const LRESULT high = send_query(control, PBM_GETRANGE, FALSE, 0);
  const LRESULT position = send_query(control, PBM_GETPOS, 0, 0);
  return JsonObject()
      .add("low", json_int(static_cast<int>(low)))
      .add("high", json_int(static_cast<int>(high)))
      .add("pos", json_int(static_cast<int>(position)))
      .str();
}

std::string control_json(HWND main_window, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // The RECT is passed as two points, its corners, and goes from screen to the main window's
  // client coordinates. With the client origin at (280, 150), a control at screen (300, 200) gets
  // left 20 and top 50.
  MapWindowPoints(nullptr, main_window, reinterpret_cast<POINT*>(&rect), 2);
  RECT client{};
  GetClientRect(control, &client);
  const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  const auto exstyle = static_cast<DWORD>(GetWindowLongW(control, GWL_EXSTYLE));
  const std::wstring class_name = class_name_of(control);
  // "visible" below is the control's own style bit, so it stays true while the main window is
  // hidden; the window's own "visible" comes from IsWindowVisible.
  JsonObject object;
  object.add("id", json_int(GetDlgCtrlID(control)))
      .add("class", json_string(class_name))
      .add("text", json_string(control_text(control)))
      .add("rect", rect_json(rect))
      .add("client", rect_json(client))
      .add("style", json_int(style))
      .add("exstyle", json_int(exstyle))
      .add("visible", json_bool((style & WS_VISIBLE) != 0))
      .add("enabled", json_bool(IsWindowEnabled(control) != FALSE))
      .add("tabstop", json_bool((style & WS_TABSTOP) != 0))
      .add("group", json_bool((style & WS_GROUP) != 0));
  // Window class names ignore case, hence the comparison. Push buttons and group boxes share this
  // class with check boxes and radio buttons, so they carry "checked" too.
  if (lstrcmpiW(class_name.c_str(), L"Button") == 0) {
    object.add("checked", json_int(send_query(control, BM_GETCHECK, 0, 0)));
  }
  if (lstrcmpiW(class_name.c_str(), PROGRESS_CLASSW) == 0) {
    object.add("progress", progress_json(control));
  }
  return object.str();
}

// Only collects, so that no message is sent during the enumeration; TRUE keeps it going to the
// last child.
BOOL CALLBACK collect_child(HWND child, LPARAM context) {
  auto* children = reinterpret_cast<std::vector<HWND>*>(context);
  children->push_back(child);
  return TRUE;
}

}  // namespace

int focused_control_id(HWND main_window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  // GetFocus sees only the calling thread's queue, so the focus is asked for by the id of the
  // thread that owns the window.
  const DWORD thread = GetWindowThreadProcessId(main_window, nullptr);
  if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr) return -1;
  // Tested before GetDlgCtrlID, whose result means nothing for a top-level window.
  if (info.hwndFocus == main_window) return 0;
  return GetDlgCtrlID(info.hwndFocus);
}

std::string dump_window_json(HWND main_window) {
  RECT window_rect{};
  GetWindowRect(main_window, &window_rect);
  RECT client{};
  GetClientRect(main_window, &client);
  POINT client_origin{0, 0};
  ClientToScreen(main_window, &client_origin);
  RECT work_area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work_area, 0);
  wchar_t caption[512] = {};
  // For another process's window this reads the stored caption without sending a message, so a
  // hung program cannot block it; text beyond 511 characters is cut.
  GetWindowTextW(main_window, caption, 512);

  std::vector<HWND> children;
  EnumChildWindows(main_window, collect_child, reinterpret_cast<LPARAM>(&children));
  std::vector<std::string> controls;
  for (HWND child : children) {
    // EnumChildWindows also visits children of children; the parent test keeps the direct ones.
    if (GetParent(child) == main_window) controls.push_back(control_json(main_window, child));
  }

  const auto style = static_cast<DWORD>(GetWindowLongW(main_window, GWL_STYLE));
  const auto exstyle = static_cast<DWORD>(GetWindowLongW(main_window, GWL_EXSTYLE));
  return JsonObject()
      .add("ok", json_bool(true))
      .add("class", json_string(class_name_of(main_window)))
      .add("caption", json_string(caption))
      .add("pid", json_int(process_id_of(main_window)))
      .add("window_rect", rect_json(window_rect))
      .add("client_width", json_int(client.right - client.left))
      .add("client_height", json_int(client.bottom - client.top))
      .add("client_screen_left", json_int(client_origin.x))
      .add("client_screen_top", json_int(client_origin.y))
      .add("screen_width", json_int(GetSystemMetrics(SM_CXSCREEN)))
      .add("screen_height", json_int(GetSystemMetrics(SM_CYSCREEN)))
      .add("work_area", rect_json(work_area))
      .add("style", json_int(style))
      .add("exstyle", json_int(exstyle))
      .add("owner", json_int(reinterpret_cast<std::intptr_t>(GetWindow(main_window, GW_OWNER))))
      .add("visible", json_bool(IsWindowVisible(main_window) != FALSE))
      .add("iconic", json_bool(IsIconic(main_window) != FALSE))
      .add("zoomed", json_bool(IsZoomed(main_window) != FALSE))
      .add("focus_id", json_int(focused_control_id(main_window)))
      .add("controls", json_array(controls))
      .str();
}

}  // namespace qiro::e2e
