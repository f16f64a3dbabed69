#include "ui/window_hand_offs.h"

#include "ui/frm_donwload_form.h"

namespace qiro::ui {

WindowHandOffs::WindowHandOffs(Tfrm_download& form, std::shared_ptr<UiThreadCalls> calls)
    : form_(form), calls_(std::move(calls)) {}

// Payloads are captured by reference: the worker waits on its own stack
// until the call is done, so they outlive it.

void WindowHandOffs::show(const DisplayChanges& changes) {
  calls_->run([&] { form_.show_changes(changes); });
}

void WindowHandOffs::set_download_enabled(bool enabled) {
  calls_->run([&] { form_.set_download_enabled(enabled); });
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
