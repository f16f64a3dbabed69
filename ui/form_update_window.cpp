/*
 * Passes each request of the update hand-over on to the main window, on the caller's thread, and
 * returns when the form's method does. The form is held by reference and must outlive this object;
 * an exception from the form reaches the caller.
 */
#include "ui/form_update_window.h"

#include "ui/frm_donwload_form.h"

namespace qiro::ui {

void FormUpdateWindow::repaint_progress() { form_.repaint_progress(); }
void FormUpdateWindow::set_timer_enabled(bool enabled) { form_.set_timer_enabled(enabled); }
bool FormUpdateWindow::is_destination_selected(Destination destination) {
  return form_.is_destination_selected(destination);
}
std::vector<Text> FormUpdateWindow::template_lines() { return form_.template_lines(); }
void FormUpdateWindow::set_template_line(int index, const Text& line) { form_.set_template_line(index, line); }
void FormUpdateWindow::process_messages() { form_.process_messages(); }
void FormUpdateWindow::terminate_application() { form_.terminate_application(); }
void FormUpdateWindow::set_download_enabled(bool enabled) { form_.set_download_enabled(enabled); }
void FormUpdateWindow::create_http_client() { form_.create_http_client(); }

}  // namespace qiro::ui
