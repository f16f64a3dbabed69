#include "ui/frm_donwload_form.h"

#include <utility>

#include "ui/contrast_theme.h"
#include "ui/dpi_scaling.h"
#include "ui/form_internals.h"
#include "ui/form_update_window.h"
#include "ui/resources/resource_ids.h"
#include "ui/window_hand_offs.h"

namespace qiro::ui {

// IdHTTP1's work events, forwarded to the window's handlers. One per client,
// living in the same allocation as the client, so it exists exactly as long
// as anybody (a running worker included) holds the client.
class Tfrm_download::HttpEvents final : public http::WorkListener {
 public:
  HttpEvents(Tfrm_download& form, http::HttpClient& client) : form_(form), client_(client) {}
  void on_work_begin(http::WorkMode mode, std::int64_t work_count_max) override {
    form_.IdHTTP1WorkBegin(&client_, mode, work_count_max);
  }
  void on_work(http::WorkMode mode, std::int64_t work_count) override { form_.IdHTTP1Work(&client_, mode, work_count); }
  void on_work_end(http::WorkMode mode) override { form_.IdHTTP1WorkEnd(&client_, mode); }

 private:
  Tfrm_download& form_;
  http::HttpClient& client_;
};

void Tfrm_download::register_window_class(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  if (GetClassInfoExW(instance, kMainWindowClass, &window_class)) return;
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Tfrm_download::window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_QIRO_PROGRAM), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  window_class.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_QIRO_PROGRAM), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kMainWindowClass;
  if (RegisterClassExW(&window_class) == 0) win::throw_last_error("registering the main window's class");
}

namespace {

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// A dialog frame, a taskbar button of its own, and Tab moving into children.
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

}  // namespace

Tfrm_download::Tfrm_download(HINSTANCE instance, FormServices services)
    : instance_(instance), fonts_(std::make_unique<Fonts>(kDesignDpi)), services_(std::move(services)) {
  register_window_class(instance);
  panel_brush_.reset(CreateSolidBrush(to_colorref(*definition_of(kIdPanelDownloadSize).background)));
  if (!panel_brush_) win::throw_last_error("creating the status panel's brush");

  // Made at the design's size; resize_to_client_area below scales it once
  // the window knows its monitor's DPI, and sets the size again either way.
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  // WM_NCCREATE links the object to the window (window_procedure).
  if (CreateWindowExW(kWindowExStyle, kMainWindowClass, kMainWindowCaption, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                      this) == nullptr) {
    win::throw_last_error("creating the main window");
  }
  try {
    dpi_ = dpi_of_window(window_);
    resize_to_client_area();

    // A dialog frame: the system menu offers neither sizing nor minimising.
    if (HMENU system_menu = GetSystemMenu(window_, FALSE)) {
      for (UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
        DeleteMenu(system_menu, command, MF_BYCOMMAND);
      }
    }

    contrast_ = contrast_theme_on();
    create_controls();
    annotations_ = std::make_unique<ControlAnnotations>(services_.accessibility);
    annotate_controls();
    status_tooltip_ = std::make_unique<StatusTooltip>(instance_, window_, control(kIdPanelDownloadSize));
    taskbar_button_ = std::make_unique<WinTaskbarButton>(window_, services_.taskbar_list);
    calls_->attach(window_);
    create_http_client();
    download_ =
        std::make_unique<DownloadController>(std::make_shared<WindowHandOffs>(*this, calls_), services_.download);
    update_ = std::make_unique<UpdateHandOver>(std::make_shared<FormUpdateWindow>(*this), services_.update, *download_);
    set_timer_enabled(definition_of(kIdTimer1).timer_interval_ms != 0);
  } catch (...) {
    // The window must not outlive the half-made object its procedure points at.
    close_down();
    DestroyWindow(window_);
    throw;
  }
}

Tfrm_download::~Tfrm_download() {
  close_down();
  if (window_ != nullptr) DestroyWindow(window_);
}

void Tfrm_download::close_down() noexcept {
  // Hand-offs first: a worker waiting in one is let go, so that joining it
  // below cannot wait on this very thread.
  calls_->begin_closing();
  // No update script is written or started after a close, and the
  // hand-over's waits end now.
  if (update_) update_->window_closing();
  // The user sees the window go at once: the join below may still wait for
  // a package check, which nothing cuts short.
  if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
  if (download_) download_->stop();
}

void Tfrm_download::show(int show_command) {
  RECT outer{};
  GetWindowRect(window_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // Centred on the screen at its own size: SWP_NOSIZE ignores the 0, 0.
  SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window_, show_command);
  ::UpdateWindow(window_);
  SetFocus(control(kIdBtnDownload));
}

bool Tfrm_download::pre_translate_message(MSG& message) {
  if (window_ == nullptr) return false;
  // The radio button that takes the Tab focus is the selected one, whoever
  // selected it (a click, the arrow keys or a BM_SETCHECK from outside).
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB) update_radio_tab_stops();
  return IsDialogMessageW(window_, &message) != FALSE;
}

void Tfrm_download::update_radio_tab_stops() {
  for (Destination destination : kDestinationReadOrder) {
    HWND radio = control(destination_control_id(destination));
    if (radio == nullptr) continue;
    const bool selected = SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED;
    const LONG_PTR style = GetWindowLongPtrW(radio, GWL_STYLE);
    const LONG_PTR wanted = selected ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    if (wanted != style) SetWindowLongPtrW(radio, GWL_STYLE, wanted);
  }
}

namespace {

// IdHTTP1 together with the listener that forwards its work events.
struct ClientWithEvents {
  explicit ClientWithEvents(http::ClientServices network) : client(std::move(network)) {}
  http::HttpClient client;
  std::unique_ptr<http::WorkListener> events;
};

}  // namespace

void Tfrm_download::create_http_client() {
  auto bundle = std::make_shared<ClientWithEvents>(services_.network);
  bundle->events = std::make_unique<HttpEvents>(*this, bundle->client);
  bundle->client.set_work_listener(bundle->events.get());
  // Shares ownership of the whole bundle: the listener lives as long as the client.
  IdHTTP1 = std::shared_ptr<http::HttpClient>(bundle, &bundle->client);
}

void Tfrm_download::release_http_client() { IdHTTP1.reset(); }

// ---- handlers ----

void Tfrm_download::btn_downloadClick() {
  // After a successful download the window holds no client and the button
  // stays disabled; a click that still arrives (BM_CLICK from outside) has
  // nothing to download with.
  if (!IdHTTP1) return;
  download_->start(IdHTTP1);
}

void Tfrm_download::btn_prog_updateClick() { update_->btn_prog_updateClick(); }

void Tfrm_download::IdHTTP1WorkBegin(http::HttpClient*, http::WorkMode, std::int64_t AWorkCountMax) {
  download_->work_begin(AWorkCountMax);
}

void Tfrm_download::IdHTTP1Work(http::HttpClient*, http::WorkMode, std::int64_t AWorkCount) {
  download_->work(AWorkCount);
}

void Tfrm_download::IdHTTP1WorkEnd(http::HttpClient*, http::WorkMode) { download_->work_end(); }

void Tfrm_download::Label4DblClick() { update_->Label4DblClick(); }

void Tfrm_download::Timer1Timer() { update_->Timer1Timer(); }

}  // namespace qiro::ui
