// The main window's controls, made from the control table: classes,
// styles, fonts, places at the window's DPI, initial states.
#include "ui/form_internals.h"

#include <commctrl.h>
#include <uxtheme.h>

#include "logic/script_template.h"
#include "ui/dpi_scaling.h"
#include "ui/memo_lines.h"
#include "ui/picture.h"

namespace qiro::ui {

void Tfrm_download::Fonts::add(const FontStyle& style) {
  if (find(style) != nullptr) return;
  // A negative height asks for the character height (the em), not the cell.
  win::UniqueFont font(CreateFontW(-scaled(style.height, dpi), 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                   FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, style.face));
  if (!font) win::throw_last_error("creating a font of the main window");
  entries.push_back(Entry{style, std::move(font)});
}

std::unique_ptr<Tfrm_download::Fonts> Tfrm_download::make_fonts(int dpi) {
  auto fonts = std::make_unique<Fonts>(dpi);
  fonts->add(kDefaultFont);
  for (const ControlDefinition& definition : frm_download_controls()) {
    fonts->add(definition.font.value_or(kDefaultFont));
  }
  return fonts;
}

void Tfrm_download::create_controls() {
  const auto controls = frm_download_controls();
  fonts_ = make_fonts(dpi_);
  download_pictures_ = make_pictures(dpi_);
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->find(kDefaultFont)), FALSE);

  // Z-order is tab order: the controls in the tab order first, in that order,
  // then the others as listed.
  std::vector<const ControlDefinition*> order;
  for (const ControlDefinition& definition : controls) {
    if (has_window(definition)) order.push_back(&definition);
  }
  std::stable_sort(order.begin(), order.end(), [](const ControlDefinition* a, const ControlDefinition* b) {
    const int a_key = a->tab_order < 0 ? 1000 : a->tab_order;
    const int b_key = b->tab_order < 0 ? 1000 : b->tab_order;
    return a_key < b_key;
  });
  for (const ControlDefinition* definition : order) create_control(*definition);
  update_radio_tab_stops();
}

HWND Tfrm_download::create_control(const ControlDefinition& definition) {
  const wchar_t* class_name = WC_STATICW;
  DWORD style = WS_CHILD | (definition.visible ? WS_VISIBLE : 0);
  DWORD ex_style = 0;
  const bool starts_group = definition.kind != ControlKind::RadioButton || definition.id == kIdRbDesktop;
  if (starts_group) style |= WS_GROUP;

  switch (definition.kind) {
    case ControlKind::Label:
      style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
      if (definition.event == ControlEvent::DoubleClick) style |= SS_NOTIFY;
      break;
    case ControlKind::Bevel:
      // A lowered box: shadow above and left, highlight below and right.
      style |= SS_LEFT | SS_SUNKEN;
      break;
    case ControlKind::RadioButton:
      class_name = WC_BUTTONW;
      style |= BS_AUTORADIOBUTTON;
      break;
    case ControlKind::PictureButton:
      class_name = WC_BUTTONW;
      // Drawn by the window to give the text its own colour; still a real
      // button: focus, Space, BN_CLICKED.
      style |= BS_OWNERDRAW | WS_TABSTOP;
      break;
    case ControlKind::PushButton:
      class_name = WC_BUTTONW;
      style |= BS_PUSHBUTTON | (definition.visible ? WS_TABSTOP : 0);
      break;
    case ControlKind::Panel:
      // SS_NOTIFY: the panel takes the mouse itself (a static lets it through
      // to the window), so that its tooltip sees the pointer rest on it.
      style |= SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_NOTIFY;
      ex_style |= WS_EX_STATICEDGE;
      break;
    case ControlKind::ProgressBar: class_name = PROGRESS_CLASSW; break;
    case ControlKind::Memo:
      class_name = WC_EDITW;
      // No word wrap: every line of the template is one line of the control.
      style |= ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN;
      ex_style |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Timer:
    case ControlKind::HttpClient: return nullptr;
  }

  Text text = definition.text ? win::from_wide(definition.text) : Text();
  if (definition.kind == ControlKind::Memo) text = join_lines(script_template_lines());
  // A control that draws no text of its own (the progress bar) carries its
  // accessible name as its window text: every proxy names a control by it,
  // Wine's oleacc too, which reads it from another process as well.
  if (!definition.text && definition.accessible_name) text = win::from_wide(definition.accessible_name);

  const Placement place = placement_for(definition);
  HWND control = CreateWindowExW(ex_style, class_name, win::wide_ptr(text), style, place.left, place.top, place.width,
                                 place.height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(definition.id)),
                                 instance_, nullptr);
  if (control == nullptr) win::throw_last_error(std::string("creating the control ") + definition.name);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(definition)), FALSE);

  switch (definition.kind) {
    case ControlKind::RadioButton:
      // A themed radio button draws its text in the theme's colour; without
      // a theme it takes the colour from WM_CTLCOLORSTATIC.
      SetWindowTheme(control, L"", L"");
      SendMessageW(control, BM_SETCHECK, definition.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::ProgressBar:
      if (contrast_) follow_contrast(control);
      SendMessageW(control, PBM_SETRANGE32, 0, 100);
      SendMessageW(control, PBM_SETPOS, 0, 0);
      break;
    case ControlKind::Memo:
      SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no limit: desktop paths can be long
      break;
    default: break;
  }
  return control;
}

Placement Tfrm_download::placement_for(const ControlDefinition& definition) const {
  Placement place = scaled_placement(definition, dpi_);
  // Labels size themselves to their text, as auto-sized labels do: with the
  // intended font the table's sizes already fit, with a wider substitute
  // font the label grows instead of cutting the text off. Never smaller than
  // the table says. (With the test prefix's fonts every label fits its box,
  // so no test sees one grow; with a wider font the end-to-end layout cases,
  // which measure each text against its control, would see one that did not.)
  if (definition.kind != ControlKind::Label || definition.text == nullptr) return place;
  RECT needed{0, 0, 0, 0};
  {
    const win::UniqueWindowDc dc = win::get_window_dc(window_);
    if (!dc) return place;
    const win::UniqueSelection font = win::select_into(dc.get().dc, font_for(definition));
    DrawTextW(dc.get().dc, definition.text, -1, &needed, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  }
  place.width = std::max(place.width, static_cast<int>(needed.right - needed.left));
  place.height = std::max(place.height, static_cast<int>(needed.bottom - needed.top));
  return place;
}

HFONT Tfrm_download::font_for(const ControlDefinition& definition) const {
  return fonts_->find(definition.font.value_or(kDefaultFont));
}

}  // namespace qiro::ui
