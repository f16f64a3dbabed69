#include "ui/frm_donwload_form.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <utility>

#include "logic/script_template.h"
#include "ui/control_ids.h"
#include "ui/form_update_window.h"
#include "ui/memo_lines.h"
#include "ui/picture.h"
#include "ui/picture_button.h"
#include "ui/resources/resource_ids.h"
#include "ui/window_hand_offs.h"
#include "winsvc/wide_text.h"
#include "trace/failure_trace.h"
#include "winsvc/win_error.h"

namespace qiro::ui {

namespace {

constexpr UINT_PTR kTimer1Id = 1;

constexpr COLORREF to_colorref(Rgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

const ControlDefinition& definition_named(const char* name) {
  const ControlDefinition* definition = find_control(name);
  if (definition == nullptr) throw std::logic_error(std::string("no control ") + name);
  return *definition;
}

const ControlDefinition* definition_with_id(int id) {
  if (id == 0) return nullptr;
  for (const ControlDefinition& definition : frm_download_controls()) {
    if (definition.id == id) return &definition;
  }
  return nullptr;
}

bool has_window(const ControlDefinition& definition) {
  return definition.kind != ControlKind::Timer && definition.kind != ControlKind::HttpClient;
}

int destination_control_id(Destination destination) {
  switch (destination) {
    case Destination::Desktop: return kIdRbDesktop;
    case Destination::CDrive: return kIdRbCDrive;
    case Destination::DDrive: return kIdRbDDrive;
  }
  return 0;
}

Text window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, buffer.data(), length + 1);
  buffer.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return win::from_wide(buffer);
}

}  // namespace

// IdHTTP1's work events, forwarded to the window's handlers. One per client,
// living in the same allocation as the client, so it exists exactly as long
// as anybody (a running worker included) holds the client.
class Tfrm_download::HttpEvents final : public http::WorkListener {
 public:
  HttpEvents(Tfrm_download& form, http::HttpClient& client) : form_(form), client_(client) {}
  void on_work_begin(http::WorkMode mode, std::int64_t work_count_max) override {
    form_.IdHTTP1WorkBegin(&client_, mode, work_count_max);
  }
  void on_work(http::WorkMode mode, std::int64_t work_count) override {
    form_.IdHTTP1Work(&client_, mode, work_count);
  }
  void on_work_end(http::WorkMode mode) override { form_.IdHTTP1WorkEnd(&client_, mode); }

 private:
  Tfrm_download& form_;
  http::HttpClient& client_;
};

struct Tfrm_download::Fonts {
  struct Entry {
    FontStyle style;
    win::UniqueFont font;
  };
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

  void add(const FontStyle& style) {
    if (find(style) != nullptr) return;
    // A negative height asks for the character height (the em), not the cell.
    win::UniqueFont font(CreateFontW(-style.height, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, style.face));
    if (!font) win::throw_last_error("creating a font of the main window");
    entries.push_back(Entry{style, std::move(font)});
  }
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
    : instance_(instance), fonts_(std::make_unique<Fonts>()), services_(std::move(services)) {
  register_window_class(instance);
  panel_brush_.reset(CreateSolidBrush(to_colorref(*definition_named("Panel_download_size").background)));
  if (!panel_brush_) win::throw_last_error("creating the status panel's brush");
  download_picture_ = load_picture(instance, IDB_DOWNLOAD_PICTURE);
  download_picture_disabled_ = make_disabled_picture(download_picture_.get());

  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  // WM_NCCREATE links the object to the window (window_procedure).
  if (CreateWindowExW(kWindowExStyle, kMainWindowClass, kMainWindowCaption, kWindowStyle, CW_USEDEFAULT,
                      CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                      instance, this) == nullptr) {
    win::throw_last_error("creating the main window");
  }
  try {
    resize_to_client_area();

    // A dialog frame: the system menu offers neither sizing nor minimising.
    if (HMENU system_menu = GetSystemMenu(window_, FALSE)) {
      for (UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
        DeleteMenu(system_menu, command, MF_BYCOMMAND);
      }
    }

    create_controls();
    calls_->attach(window_);
    create_http_client();
    download_ = std::make_unique<DownloadController>(std::make_shared<WindowHandOffs>(*this, calls_),
                                                     services_.download);
    update_ = std::make_unique<UpdateHandOver>(std::make_shared<FormUpdateWindow>(*this), services_.update);
    set_timer_enabled(definition_named("Timer1").timer_interval_ms != 0);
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
  if (download_) download_->stop();
}

void Tfrm_download::resize_to_client_area() {
  // The frame's size depends on the monitor's DPI (per-monitor aware), which
  // AdjustWindowRectEx may not know: correct by what the window really got.
  RECT client{};
  RECT outer{};
  GetClientRect(window_, &client);
  GetWindowRect(window_, &outer);
  const int extra_width = kClientWidth - (client.right - client.left);
  const int extra_height = kClientHeight - (client.bottom - client.top);
  if (extra_width != 0 || extra_height != 0) {
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + extra_width,
                 outer.bottom - outer.top + extra_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Tfrm_download::create_controls() {
  const auto controls = frm_download_controls();
  for (const ControlDefinition& definition : controls) {
    fonts_->add(definition.font.value_or(kDefaultFont));
  }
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
  const bool starts_group =
      definition.kind != ControlKind::RadioButton || definition.id == find_control("rb_desktop")->id;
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
      style |= SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX;
      ex_style |= WS_EX_STATICEDGE;
      break;
    case ControlKind::ProgressBar:
      class_name = PROGRESS_CLASSW;
      break;
    case ControlKind::Memo:
      class_name = WC_EDITW;
      // No word wrap: every line of the template is one line of the control.
      style |= ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN;
      ex_style |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Timer:
    case ControlKind::HttpClient:
      return nullptr;
  }

  Text text = definition.text ? win::from_wide(definition.text) : Text();
  if (definition.kind == ControlKind::Memo) text = join_lines(script_template_lines());

  HWND control = CreateWindowExW(ex_style, class_name, win::wide_ptr(text), style, definition.left, definition.top,
                                 definition.width, definition.height, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(definition.id)), instance_, nullptr);
  if (control == nullptr) win::throw_last_error(std::string("creating the control ") + definition.name);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(definition)), FALSE);

  switch (definition.kind) {
    case ControlKind::Label:
      grow_label_to_text(control, definition);
      break;
    case ControlKind::RadioButton:
      // A themed radio button draws its text in the theme's colour; without
      // a theme it takes the colour from WM_CTLCOLORSTATIC.
      SetWindowTheme(control, L"", L"");
      SendMessageW(control, BM_SETCHECK, definition.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::ProgressBar:
      SendMessageW(control, PBM_SETRANGE32, 0, 100);
      SendMessageW(control, PBM_SETPOS, 0, 0);
      break;
    case ControlKind::Memo:
      SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no limit: desktop paths can be long
      break;
    default:
      break;
  }
  return control;
}

void Tfrm_download::grow_label_to_text(HWND label, const ControlDefinition& definition) const {
  // Labels size themselves to their text, as auto-sized labels do: with the
  // intended font the table's sizes already fit, with a wider substitute
  // font the label grows instead of cutting the text off. Never smaller than
  // the table says.
  if (definition.text == nullptr) return;
  RECT needed{0, 0, 0, 0};
  {
    const win::UniqueWindowDc dc = win::get_window_dc(label);
    if (!dc) return;
    const win::UniqueSelection font = win::select_into(dc.get().dc, font_for(definition));
    DrawTextW(dc.get().dc, definition.text, -1, &needed, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  }
  const int width = std::max(definition.width, static_cast<int>(needed.right - needed.left));
  const int height = std::max(definition.height, static_cast<int>(needed.bottom - needed.top));
  if (width != definition.width || height != definition.height) {
    SetWindowPos(label, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

HFONT Tfrm_download::font_for(const ControlDefinition& definition) const {
  return fonts_->find(definition.font.value_or(kDefaultFont));
}

void Tfrm_download::show(int show_command) {
  RECT outer{};
  GetWindowRect(window_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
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

LRESULT CALLBACK Tfrm_download::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* form = static_cast<Tfrm_download*>(create->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Tfrm_download*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // No exception leaves a window procedure.
  try {
    return form->handle_message(message, wparam, lparam);
  } catch (...) {
    trace_current_failure("handling window message " + std::to_string(message));
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT Tfrm_download::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kWmUiThreadCall:
      calls_->carry_out(lparam);
      return 0;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kTimer1Id && !closing()) run_handler(definition_named("Timer1"));
      return 0;
    case WM_CTLCOLORSTATIC:
      return on_control_color(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlType == ODT_BUTTON && static_cast<int>(item->CtlID) == kIdBtnDownload) {
        draw_picture_button(*item);
        return TRUE;
      }
      break;
    }
    case WM_ACTIVATE:
      // Like a dialog: the focused control comes back when the window does.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) last_focus_ = focus;
      } else {
        HWND focus = (last_focus_ != nullptr && IsWindow(last_focus_)) ? last_focus_ : control(kIdBtnDownload);
        SetFocus(focus);
        return 0;
      }
      break;
    case WM_DPICHANGED:
      // Positions and sizes stay in pixels; only the frame follows the
      // monitor's DPI, so the client area is kept at its size.
      resize_to_client_area();
      return 0;
    case WM_CLOSE:
      close_down();
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      close_down();
      if (timer_running_) KillTimer(window_, kTimer1Id);
      timer_running_ = false;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void Tfrm_download::on_command(int id, int notification) {
  // Enter on the focused btn_download presses it, as on a dialog's default button.
  if (id == IDOK && notification == BN_CLICKED) {
    HWND button = control(kIdBtnDownload);
    if (GetFocus() == button && IsWindowEnabled(button)) SendMessageW(button, BM_CLICK, 0, 0);
    return;
  }
  const ControlDefinition* definition = definition_with_id(id);
  if (definition == nullptr) return;
  if (definition->kind == ControlKind::RadioButton && notification == BN_CLICKED) update_radio_tab_stops();
  const bool bound = (definition->event == ControlEvent::Click && notification == BN_CLICKED) ||
                     (definition->event == ControlEvent::DoubleClick && notification == STN_DBLCLK);
  if (bound) run_handler(*definition);
}

void Tfrm_download::run_handler(const ControlDefinition& definition) noexcept {
  if (definition.handler == nullptr) return;
  // A handler's error ends at the window: the program shows no message of its own.
  try {
    (this->*definition.handler)();
  } catch (...) {
    trace_current_failure(std::string("the handler of ") + definition.name);
  }
}

LRESULT Tfrm_download::on_control_color(HDC dc, HWND control_window) {
  const ControlDefinition* definition = definition_with_id(GetDlgCtrlID(control_window));
  const COLORREF text_color =
      (definition && definition->text_color) ? to_colorref(*definition->text_color) : GetSysColor(COLOR_WINDOWTEXT);
  SetTextColor(dc, text_color);
  if (definition && definition->background) {
    SetBkColor(dc, to_colorref(*definition->background));
    return reinterpret_cast<LRESULT>(panel_brush_.get());
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Tfrm_download::draw_picture_button(const DRAWITEMSTRUCT& item) {
  const ControlDefinition& definition = definition_named("btn_download");
  const PictureButtonLook look{font_for(definition), to_colorref(*definition.text_color), download_picture_.get(),
                               download_picture_disabled_.get()};
  paint_picture_button(item, window_text(item.hwndItem), look);
}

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

// ---- what the logic does to the controls (UI thread) ----

void Tfrm_download::set_status(const Text& text) {
  SetWindowTextW(control(kIdPanelDownloadSize), win::wide_ptr(text));
}

void Tfrm_download::repaint_status() {
  RedrawWindow(control(kIdPanelDownloadSize), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void Tfrm_download::set_download_enabled(bool enabled) { EnableWindow(control(kIdBtnDownload), enabled); }

void Tfrm_download::set_progress_max(std::int32_t maximum) {
  // The bar's minimum is 0; a maximum below it is a range error, which
  // reaches whoever asked (inside a GET it fails the transfer).
  if (maximum < 0) throw std::out_of_range("ProgressBar1: maximum " + std::to_string(maximum) + " below minimum 0");
  SendMessageW(control(kIdProgressBar1), PBM_SETRANGE32, 0, maximum);
}

void Tfrm_download::set_progress_position(std::int32_t position) {
  // The bar keeps the position within its range itself.
  SendMessageW(control(kIdProgressBar1), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Tfrm_download::repaint_progress() {
  RedrawWindow(control(kIdProgressBar1), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void Tfrm_download::repaint_window() {
  if (window_ == nullptr) return;
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool Tfrm_download::is_destination_selected(Destination destination) const {
  return SendMessageW(control(destination_control_id(destination)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

namespace {

// IdHTTP1 together with the listener that forwards its work events.
struct ClientWithEvents {
  explicit ClientWithEvents(std::shared_ptr<http::Transport> transport) : client(std::move(transport)) {}
  http::HttpClient client;
  std::unique_ptr<http::WorkListener> events;
};

}  // namespace

void Tfrm_download::create_http_client() {
  auto bundle = std::make_shared<ClientWithEvents>(services_.transport);
  bundle->events = std::make_unique<HttpEvents>(*this, bundle->client);
  bundle->client.set_work_listener(bundle->events.get());
  // Shares ownership of the whole bundle: the listener lives as long as the client.
  IdHTTP1 = std::shared_ptr<http::HttpClient>(bundle, &bundle->client);
}

void Tfrm_download::release_http_client() { IdHTTP1.reset(); }

void Tfrm_download::set_timer_enabled(bool enabled) {
  if (window_ == nullptr || enabled == timer_running_) return;
  if (enabled) {
    if (SetTimer(window_, kTimer1Id, definition_named("Timer1").timer_interval_ms, nullptr) == 0) {
      win::throw_last_error("starting Timer1");
    }
  } else {
    KillTimer(window_, kTimer1Id);
  }
  timer_running_ = enabled;
}

std::vector<Text> Tfrm_download::template_lines() const { return split_lines(window_text(control(kIdMemoBat))); }

void Tfrm_download::set_template_line(int index, const Text& line) {
  std::vector<Text> lines = template_lines();
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) {
    throw std::out_of_range("Memo_bat: no line " + std::to_string(index));
  }
  lines[static_cast<std::size_t>(index)] = line;
  const Text text = join_lines(lines);
  if (!SetWindowTextW(control(kIdMemoBat), win::wide_ptr(text))) win::throw_last_error("filling Memo_bat");
}

void Tfrm_download::process_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Leave the quit request for the message loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (!pre_translate_message(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void Tfrm_download::terminate_application() {
  calls_->begin_closing();
  PostQuitMessage(0);
}

}  // namespace qiro::ui
