#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "http/http_client.h"
#include "http/client_services.h"
#include "http/work_listener.h"
#include "logic/destination.h"
#include "logic/download_controller.h"
#include "logic/download_window.h"
#include "logic/text.h"
#include "logic/update_hand_over.h"
#include "ui/control_annotations.h"
#include "ui/dpi_scaling.h"
#include "ui/frm_download_definition.h"
#include "ui/picture.h"
#include "ui/status_tooltip.h"
#include "ui/taskbar_button.h"
#include "ui/ui_thread_calls.h"
#include "win/unique_handle.h"

namespace qiro::ui {

// What the window's logic needs from the operating system. The window makes
// the download controller and the update hand-over from these.
struct FormServices {
  DownloadEnvironment download;
  UpdateEnvironment update;
  http::ClientServices network;          // for every IdHTTP1 the window creates
  TaskbarListFactory taskbar_list;       // empty: the shell's own
  AccPropServicesFactory accessibility;  // empty: the system's annotation service
};

// The main window frm_download. Built from frm_download_controls(); its
// handlers turn events into calls on the download controller and the update
// hand-over. Lives on the UI thread; workers reach it only through the
// hand-offs of window_hand_offs.h.
class Tfrm_download {
 public:
  // Registers the window class once per process.
  static void register_window_class(HINSTANCE instance);

  // Creates the window (hidden) with its controls, IdHTTP1 and Timer1.
  // Throws OsError when a window or GDI object cannot be made.
  Tfrm_download(HINSTANCE instance, FormServices services);
  ~Tfrm_download();
  Tfrm_download(const Tfrm_download&) = delete;
  Tfrm_download& operator=(const Tfrm_download&) = delete;

  HWND handle() const noexcept { return window_; }
  HWND control(int id) const noexcept { return GetDlgItem(window_, id); }

  // Centres the window on the screen, shows it and gives btn_download the focus.
  void show(int show_command);

  // Keyboard navigation for the message loop (Tab between btn_download and
  // the selected radio button, arrows inside the radio group). True when the
  // message was handled and must not be dispatched.
  bool pre_translate_message(MSG& message);

  // The seven handlers of the window's controls.
  void btn_downloadClick();
  void btn_prog_updateClick();
  void IdHTTP1WorkBegin(http::HttpClient* ASender, http::WorkMode AWorkMode, std::int64_t AWorkCountMax);
  void IdHTTP1Work(http::HttpClient* ASender, http::WorkMode AWorkMode, std::int64_t AWorkCount);
  void IdHTTP1WorkEnd(http::HttpClient* ASender, http::WorkMode AWorkMode);
  void Label4DblClick();
  void Timer1Timer();

  // What the download controller and the update hand-over do to the
  // controls. UI thread only: workers go through WindowHandOffs.
  // The controller's changes of the panel, the bar and the taskbar button,
  // in order; the first that throws ends it.
  void show_changes(const DisplayChanges& changes);
  // The panel's caption; `detail` (empty: none) is its tooltip and its
  // accessible description. A changed caption is announced (a live region).
  void set_status(const Text& text, const Text& detail = {});
  void repaint_status();
  void set_download_enabled(bool enabled);
  void set_progress_max(std::int32_t maximum);  // throws std::out_of_range below 0
  void set_progress_position(std::int32_t position);
  void repaint_progress();
  void repaint_window();
  bool is_destination_selected(Destination destination) const;
  void release_http_client();
  void create_http_client();
  void set_timer_enabled(bool enabled);
  std::vector<Text> template_lines() const;
  void set_template_line(int index, const Text& line);
  void process_messages();
  void terminate_application();

  // The window started closing (WM_CLOSE, WM_DESTROY or the terminate
  // request): from now on no worker hand-off touches a control.
  bool closing() const noexcept { return calls_->closing(); }
  const std::shared_ptr<UiThreadCalls>& ui_thread_calls() const noexcept { return calls_; }

 private:
  class HttpEvents;
  struct Fonts;

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_taskbar_button_created();
  LRESULT on_ui_thread_call(LPARAM call);
  LRESULT on_command_message(WPARAM wparam);
  LRESULT on_timer(WPARAM timer_id);
  LRESULT on_draw_item(WPARAM wparam, LPARAM lparam);
  LRESULT on_activate(WPARAM wparam, LPARAM lparam);
  LRESULT on_get_dpi_scaled_size(WPARAM wparam, LPARAM lparam);
  LRESULT on_dpi_changed(WPARAM wparam, LPARAM lparam);
  LRESULT on_erase_background(HDC dc);
  // The system's colours or the contrast theme changed: drawn again at once.
  LRESULT on_colours_changed(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_close();
  LRESULT on_destroy();
  // Closing: the hand-offs are cancelled, the window is hidden, a running
  // download is cancelled and its worker joined. Idempotent.
  void close_down() noexcept;
  void create_controls();
  // What the system's proxies cannot know: names, roles, the live region.
  void annotate_controls();
  void clear_annotations() noexcept;
  // btn_download's pictures at `dpi`, in the contrast theme's colours while it is on.
  ButtonPictures make_pictures(int dpi) const;
  // The progress bar in the system's colours while a contrast theme is on.
  void follow_contrast(HWND progress_bar) const noexcept;
  HWND create_control(const ControlDefinition& definition);
  static std::unique_ptr<Fonts> make_fonts(int dpi);
  HFONT font_for(const ControlDefinition& definition) const;
  // Where the control goes at the window's DPI (labels grown to their text).
  Placement placement_for(const ControlDefinition& definition) const;
  // Fonts, btn_download's picture and every control's place at `dpi`.
  void use_dpi(int dpi);
  void on_command(int id, int notification);
  LRESULT on_control_color(HDC dc, HWND control);
  void draw_picture_button(const DRAWITEMSTRUCT& item);
  void update_radio_tab_stops();
  void resize_to_client_area();
  void run_handler(const ControlDefinition& definition) noexcept;

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND last_focus_ = nullptr;
  std::shared_ptr<UiThreadCalls> calls_ = std::make_shared<UiThreadCalls>();
  // The DPI that the window is drawn at (96: the design's own pixels).
  int dpi_ = kDesignDpi;
  std::unique_ptr<Fonts> fonts_;
  win::UniqueBrush panel_brush_;
  ButtonPictures download_pictures_;
  // A contrast theme is on: the system's colours replace the design's.
  bool contrast_ = false;
  std::unique_ptr<ControlAnnotations> annotations_;
  std::unique_ptr<StatusTooltip> status_tooltip_;
  bool timer_running_ = false;

  FormServices services_;
  // IdHTTP1: created with the window, shared with a running worker, gone
  // after a successful download (release_http_client).
  std::shared_ptr<http::HttpClient> IdHTTP1;
  std::unique_ptr<DownloadController> download_;
  std::unique_ptr<UpdateHandOver> update_;
  // The progress shown on the taskbar button, as the controller decides it.
  std::unique_ptr<WinTaskbarButton> taskbar_button_;
};

}  // namespace qiro::ui
