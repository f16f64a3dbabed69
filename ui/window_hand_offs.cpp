#include "ui/window_hand_offs.h"

#include "ui/frm_donwload_form.h"

namespace qiro::ui {

WindowHandOffs::WindowHandOffs(Tfrm_download& form, std::shared_ptr<UiThreadCalls> calls)
    : form_(form), calls_(std::move(calls)) {}

// Payloads are captured by reference: the worker waits on its own stack
// until the call is done, so they outlive it.

void WindowHandOffs::set_status(const Text& text) {
  calls_->run([&] { form_.set_status(text); });
}

void WindowHandOffs::repaint_status() {
  calls_->run([&] { form_.repaint_status(); });
}

void WindowHandOffs::set_download_enabled(bool enabled) {
  calls_->run([&] { form_.set_download_enabled(enabled); });
}

void WindowHandOffs::set_progress_max(std::int32_t maximum) {
  calls_->run([&] { form_.set_progress_max(maximum); });
}

void WindowHandOffs::set_progress_position(std::int32_t position) {
  calls_->run([&] { form_.set_progress_position(position); });
}

void WindowHandOffs::repaint_progress() {
  calls_->run([&] { form_.repaint_progress(); });
}

void WindowHandOffs::repaint_window() {
  calls_->run([&] { form_.repaint_window(); });
}

bool WindowHandOffs::is_destination_selected(Destination destination) {
  bool selected = false;
  calls_->run([&] { selected = form_.is_destination_selected(destination); });
  return selected;
}

void WindowHandOffs::release_http_client() {
  calls_->run([&] { form_.release_http_client(); });
}

}  // namespace qiro::ui
