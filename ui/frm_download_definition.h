#pragma once
#include <cstdint>
#include <optional>
#include <span>

// The main window's definition: one table that says everything about every
// control (place, text, font, colours, tab order, visibility, handler). The
// window builds itself from it and nothing else.
namespace qiro::ui {

class Tfrm_download;

// A colour as red, green, blue.
struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// A font by face name and character height in pixels (a negative lfHeight).
struct FontStyle {
  const wchar_t* face;
  int height;
  bool bold;
};

enum class ControlKind {
  Label,          // STATIC text
  Bevel,          // lowered box; at 3 pixels high a sunken line
  RadioButton,    // one of the destination buttons (one group)
  PictureButton,  // push button with a 19x19 picture left of its text (owner-drawn)
  PushButton,     // plain push button
  Panel,          // status panel: sunken, own background, centred text
  ProgressBar,
  Memo,        // multi-line text without word wrap
  Timer,       // no visual part
  HttpClient,  // no visual part; its work events go through WorkListener
};

// The event a control's handler is bound to.
enum class ControlEvent { None, Click, DoubleClick, Timer };

using Handler = void (Tfrm_download::*)();

// One row of the table. Rows name their fields; what a row leaves out is
// the default below.
struct ControlDefinition {
  const char* name;
  int id;  // ui/control_ids.h; a child window's id where the control has one
  ControlKind kind;
  int left = 0, top = 0, width = 0, height = 0;
  const wchar_t* text = nullptr;    // nullptr: empty
  std::optional<FontStyle> font{};  // nullopt: the window's default font
  std::optional<Rgb> text_color{};  // nullopt: the window-text colour
  std::optional<Rgb> background{};  // nullopt: the button-face colour
  int tab_order = -1;               // -1: not in the tab order
  bool visible = true;
  bool checked = false;  // radio buttons: selected at start
  ControlEvent event = ControlEvent::None;
  Handler handler = nullptr;       // nullptr when event is None
  unsigned timer_interval_ms = 0;  // timers only
  // What assistive technology calls a control that shows no text of its
  // own (nullptr: its text, as the system's proxies name it).
  const wchar_t* accessible_name = nullptr;
  // A polite live region: a screen reader reads each change of its text
  // without the user moving the focus.
  bool live_region = false;
};

inline constexpr int kClientWidth = 814;
inline constexpr int kClientHeight = 387;
inline constexpr FontStyle kDefaultFont{L"Tahoma", 11, false};
inline constexpr int kPictureSize = 19;  // btn_download's bitmap, pixels

// Every control of the main window, in the order the form lists them.
std::span<const ControlDefinition> frm_download_controls();

}  // namespace qiro::ui
