#pragma once
// What the files of the main window share: lookups in the control table,
// the fonts made from it, and small conversions. Private to ui/.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/control_ids.h"
#include "ui/frm_donwload_form.h"
#include "ui/frm_download_definition.h"
#include "win/unique_handle.h"
#include "win/wide_text.h"
#include "win/win_error.h"

namespace qiro::ui {

inline constexpr UINT_PTR kTimer1Id = 1;

constexpr COLORREF to_colorref(Rgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

inline const ControlDefinition* definition_with_id(int id) {
  if (id == 0) return nullptr;
  for (const ControlDefinition& definition : frm_download_controls()) {
    if (definition.id == id) return &definition;
  }
  return nullptr;
}

// The row of a control the window's code names by its id (ui/control_ids.h).
inline const ControlDefinition& definition_of(int id) {
  const ControlDefinition* definition = definition_with_id(id);
  if (definition == nullptr) throw std::logic_error("no control with the id " + std::to_string(id));
  return *definition;
}

inline bool has_window(const ControlDefinition& definition) {
  return definition.kind != ControlKind::Timer && definition.kind != ControlKind::HttpClient;
}

inline int destination_control_id(Destination destination) {
  switch (destination) {
    case Destination::Desktop: return kIdRbDesktop;
    case Destination::CDrive: return kIdRbCDrive;
    case Destination::DDrive: return kIdRbDDrive;
  }
  return 0;
}

inline Text window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, buffer.data(), length + 1);
  buffer.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return win::from_wide(buffer);
}

// The fonts of the control table at one DPI, one per distinct face, height
// and weight; found by the design's style.
struct Tfrm_download::Fonts {
  struct Entry {
    FontStyle style;
    win::UniqueFont font;
  };
  explicit Fonts(int dpi_for_heights) : dpi(dpi_for_heights) {}
  int dpi;
  std::vector<Entry> entries;

  HFONT find(const FontStyle& style) const {
    for (const Entry& entry : entries) {
      if (std::wcscmp(entry.style.face, style.face) == 0 && entry.style.height == style.height &&
          entry.style.bold == style.bold) {
        return entry.font.get();
      }
    }
    return nullptr;
  }

  void add(const FontStyle& style);
};

}  // namespace qiro::ui
