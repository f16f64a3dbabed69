#include "ui/control_annotations.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "trace/failure_trace.h"

namespace qiro::ui {
namespace {

void trace_annotation_failure(const char* what, HRESULT hr) {
  char code[32];
  std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  trace_failure_text(std::string("accessibility: ") + what, code);
}

constexpr MSAAPROPID kEveryAnnotation[] = {kAccNameProperty, kAccRoleProperty, kAccDescriptionProperty,
                                           kLiveSettingProperty};

}  // namespace

win::ComPtr<IAccPropServices> create_acc_prop_services() {
  win::ComPtr<IAccPropServices> services;
  const HRESULT hr = CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER, kAccPropServicesInterface,
                                      reinterpret_cast<void**>(services.put()));
  if (FAILED(hr)) {
    trace_annotation_failure("CoCreateInstance(CLSID_AccPropServices)", hr);
    return {};
  }
  return services;
}

ControlAnnotations::ControlAnnotations(AccPropServicesFactory factory)
    : factory_(factory ? std::move(factory) : AccPropServicesFactory(&create_acc_prop_services)) {}

IAccPropServices* ControlAnnotations::services() noexcept {
  if (!services_ && !failed_) {
    try {
      services_ = factory_();
    } catch (...) {
      trace_annotation_failure("making the annotation service", E_UNEXPECTED);
    }
    failed_ = !services_;
  }
  return services_.get();
}

void ControlAnnotations::answered(const char* what, HRESULT hr) noexcept {
  if (SUCCEEDED(hr)) return;
  trace_annotation_failure(what, hr);
  // A service that implements none of it (Wine's) is not asked again: every
  // status change would only add a line to the support log.
  if (hr == E_NOTIMPL) {
    services_.reset();
    failed_ = true;
  }
}

void ControlAnnotations::set_name(HWND control, const std::wstring& name) noexcept {
  if (IAccPropServices* service = services()) {
    const HRESULT hr = service->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                               kAccNameProperty, name.c_str());
    answered("naming a control", hr);
  }
}

void ControlAnnotations::set_role(HWND control, LONG role) noexcept {
  set_number(control, kAccRoleProperty, role, "giving a control its role");
}

void ControlAnnotations::set_description(HWND control, const std::wstring& description) noexcept {
  IAccPropServices* service = services();
  if (service == nullptr) return;
  const HRESULT hr = description.empty()
                         ? service->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                   &kAccDescriptionProperty, 1)
                         : service->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                   kAccDescriptionProperty, description.c_str());
  answered("describing a control", hr);
}

void ControlAnnotations::set_polite_live_region(HWND control) noexcept {
  set_number(control, kLiveSettingProperty, kLiveSettingPolite, "making a live region");
}

void ControlAnnotations::set_number(HWND control, const MSAAPROPID& property, LONG number, const char* what) noexcept {
  if (IAccPropServices* service = services()) {
    VARIANT value{};
    value.vt = VT_I4;
    value.lVal = number;
    const HRESULT hr = service->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, property, value);
    answered(what, hr);
  }
}

void ControlAnnotations::clear(HWND control) noexcept {
  if (!services_) return;  // nothing was ever set
  const HRESULT hr = services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                               kEveryAnnotation, static_cast<int>(std::size(kEveryAnnotation)));
  answered("clearing a control's annotations", hr);
}

}  // namespace qiro::ui
