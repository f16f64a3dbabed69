#pragma once
#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <string>

#include "win/unique_handle.h"

// What the window tells assistive technology beyond what the system's own
// proxies of its controls say, through oleacc's annotation service
// (IAccPropServices): Narrator, NVDA and PC-Talker read it through MSAA and
// through UI Automation's MSAA proxy alike.
namespace qiro::ui {

// Values of the Windows SDK that MinGW's headers or import libraries lack,
// as the SDK's documentation gives them.
inline constexpr CLSID kAccPropServicesClass{
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
inline constexpr IID kAccPropServicesInterface{
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
inline constexpr GUID kAccNameProperty{0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
inline constexpr GUID kAccDescriptionProperty{
    0x4d48dfe4, 0xbd3f, 0x491f, {0xa6, 0x48, 0x49, 0x2d, 0x6f, 0x20, 0xc5, 0x88}};
inline constexpr GUID kAccRoleProperty{0xcb905ff2, 0x7bd1, 0x4c05, {0xb3, 0xc8, 0xe6, 0xc2, 0x41, 0x36, 0x4d, 0x70}};
// UI Automation's LiveSetting property, which the annotation carries to the
// UIA proxy; its value Polite waits for the reader to finish what it says.
inline constexpr GUID kLiveSettingProperty{
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
inline constexpr LONG kLiveSettingPolite = 1;

// Makes the annotation service. Empty: the system's (CLSID_AccPropServices);
// tests wrap that one to see what the window passes. May return null: the
// window then has only what the proxies say.
using AccPropServicesFactory = std::function<win::ComPtr<IAccPropServices>()>;

// The system's annotation service; null (and a trace) on failure.
win::ComPtr<IAccPropServices> create_acc_prop_services();

// The annotations of the main window's controls (the client object of each,
// as the proxies expose it). UI thread only. Every failure is harmless and
// leaves a trace: assistive technology must never disturb the download.
class ControlAnnotations {
 public:
  explicit ControlAnnotations(AccPropServicesFactory factory);

  void set_name(HWND control, const std::wstring& name) noexcept;
  void set_role(HWND control, LONG role) noexcept;
  // Read after the name; empty takes it away.
  void set_description(HWND control, const std::wstring& description) noexcept;
  void set_polite_live_region(HWND control) noexcept;
  // Before the control goes: the service keeps annotations by window handle.
  void clear(HWND control) noexcept;

 private:
  IAccPropServices* services() noexcept;
  void set_number(HWND control, const MSAAPROPID& property, LONG number, const char* what) noexcept;
  // Traces a failed call; one the service does not implement ends its use.
  void answered(const char* what, HRESULT hr) noexcept;

  AccPropServicesFactory factory_;
  win::ComPtr<IAccPropServices> services_;
  bool failed_ = false;  // not asked again
};

}  // namespace qiro::ui
