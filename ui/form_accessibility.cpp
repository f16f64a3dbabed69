// What the main window tells assistive technology beyond what the system's
// proxies of its controls say.
#include "ui/form_internals.h"

#include <oleacc.h>

namespace qiro::ui {

void Tfrm_download::annotate_controls() {
  for (const ControlDefinition& definition : frm_download_controls()) {
    HWND window = has_window(definition) ? control(definition.id) : nullptr;
    if (window == nullptr) continue;
    if (definition.accessible_name) annotations_->set_name(window, definition.accessible_name);
    // Owner-drawn, btn_download is still a push button; Windows' proxy calls
    // an owner-drawn button a push button too, this says it on every system.
    if (definition.kind == ControlKind::PictureButton) annotations_->set_role(window, ROLE_SYSTEM_PUSHBUTTON);
    if (definition.live_region) annotations_->set_polite_live_region(window);
  }
}

void Tfrm_download::clear_annotations() noexcept {
  if (!annotations_) return;
  for (const ControlDefinition& definition : frm_download_controls()) {
    HWND window = has_window(definition) ? control(definition.id) : nullptr;
    if (window != nullptr) annotations_->clear(window);
  }
}

}  // namespace qiro::ui
