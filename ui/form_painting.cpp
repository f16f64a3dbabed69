// How the main window colours and paints its controls.
#include "ui/form_internals.h"
#include "ui/picture.h"
#include "ui/picture_button.h"

namespace qiro::ui {

LRESULT Tfrm_download::on_control_color(HDC dc, HWND control_window) {
  // A control without a row in the table gets the system colours for both text and background.
  const ControlDefinition* definition = definition_with_id(GetDlgCtrlID(control_window));
  const COLORREF text_color =
      (definition && definition->text_color) ? to_colorref(*definition->text_color) : GetSysColor(COLOR_WINDOWTEXT);
  SetTextColor(dc, text_color);
  if (definition && definition->background) {
    SetBkColor(dc, to_colorref(*definition->background));
    // Windows fills the control with the returned brush, while SetBkColor covers only the area
    // behind the text. There is one brush, made from the status panel's colour, so each row with a
    // background must use that same colour.
    return reinterpret_cast<LRESULT>(panel_brush_.get());
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Tfrm_download::draw_picture_button(const DRAWITEMSTRUCT& item) {
  const ControlDefinition& definition = definition_of(kIdBtnDownload);
  // The row must have a text colour, as it is read unchecked. The look only borrows the font and
  // pictures, which the form keeps.
  const PictureButtonLook look{font_for(definition), to_colorref(*definition.text_color),
                               download_pictures_.normal.get(), download_pictures_.disabled.get(), dpi_};
  paint_picture_button(item, window_text(item.hwndItem), look);
}

}  // namespace qiro::ui
