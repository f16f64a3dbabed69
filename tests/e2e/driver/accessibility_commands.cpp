#include "accessibility_commands.h"

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <cwchar>
#include <vector>

#include "json_text.h"
#include "target_window.h"

namespace qiro::e2e {
namespace {

// MinGW's import libraries give E_NOINTERFACE for their own IID_IAccessible
// under Wine; the interface's identifier as the SDK documents it.
constexpr IID kAccessibleInterface{0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

class ComApartment {
 public:
  ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComApartment() { CoUninitialize(); }
};

// A BSTR property of an object; empty when it has none.
std::wstring string_property(IAccessible& object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR value = nullptr;
  if (FAILED((object.*get)(self, &value)) || value == nullptr) return {};
  std::wstring text(value, SysStringLen(value));
  SysFreeString(value);
  return text;
}

long long number_property(IAccessible& object, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*)) {
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT value{};
  if (FAILED((object.*get)(self, &value))) return -1;
  const long long number = value.vt == VT_I4 ? value.lVal : -1;
  VariantClear(&value);
  return number;
}

// What the client object of one control says.
std::string control_json(HWND control) {
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), kAccessibleInterface,
                                        reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    throw DriverError("no client object for control " + std::to_string(GetDlgCtrlID(control)));
  }
  JsonObject json;
  json.add("id", json_int(GetDlgCtrlID(control)))
      .add("name", json_string(string_property(*object, &IAccessible::get_accName)))
      .add("description", json_string(string_property(*object, &IAccessible::get_accDescription)))
      .add("role", json_int(number_property(*object, &IAccessible::get_accRole)))
      .add("state", json_int(number_property(*object, &IAccessible::get_accState)));
  object->Release();
  return json.str();
}

}  // namespace

std::string cmd_accessible(const Args&) {
  const HWND main_window = require_main_window();
  const ComApartment com;
  IAccessible* client = nullptr;
  if (FAILED(AccessibleObjectFromWindow(main_window, static_cast<DWORD>(OBJID_CLIENT), kAccessibleInterface,
                                        reinterpret_cast<void**>(&client))) ||
      client == nullptr) {
    throw DriverError("no client object for the main window");
  }
  long count = 0;
  client->get_accChildCount(&count);
  std::vector<VARIANT> children(static_cast<std::size_t>(count > 0 ? count : 0));
  long obtained = 0;
  const HRESULT hr = count > 0 ? AccessibleChildren(client, 0, count, children.data(), &obtained) : S_OK;
  client->Release();
  if (FAILED(hr)) throw DriverError("AccessibleChildren failed");
  std::vector<std::string> controls;
  for (long i = 0; i < obtained; ++i) {
    VARIANT& child = children[static_cast<std::size_t>(i)];
    HWND control = nullptr;
    if (child.vt == VT_DISPATCH && child.pdispVal != nullptr) {
      IAccessible* object = nullptr;
      if (SUCCEEDED(child.pdispVal->QueryInterface(kAccessibleInterface, reinterpret_cast<void**>(&object)))) {
        WindowFromAccessibleObject(object, &control);
        object->Release();
      }
    }
    VariantClear(&child);
    if (control != nullptr && control != main_window) controls.push_back(control_json(control));
  }
  return JsonObject()
      .add("ok", json_bool(true))
      .add("children", json_int(count))
      .add("controls", json_array(controls))
      .str();
}

std::string cmd_tooltip(const Args& args) {
  if (args.empty()) throw DriverError("missing argument: ID");
  const HWND main_window = require_main_window();
  const HWND control = require_control(main_window, static_cast<int>(std::wcstol(args[0].c_str(), nullptr, 10)));
  const DWORD pid = process_id_of(main_window);
  OwnedHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
  if (process.get() == nullptr) throw DriverError(last_error_text("OpenProcess"));
  // The structure and its text buffer live in the program: the tooltip
  // writes into them while it answers.
  constexpr std::size_t kTextUnits = 4096;
  const std::size_t bytes = sizeof(TOOLINFOW) + kTextUnits * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process.get(), nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr) throw DriverError(last_error_text("VirtualAllocEx"));
  auto* remote_text = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(TOOLINFOW));
  std::vector<std::string> texts;
  for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip != nullptr;
       tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
    if (process_id_of(tip) != pid || GetWindow(tip, GW_OWNER) != main_window) continue;
    const auto count = static_cast<int>(send_query(tip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      TOOLINFOW info{};
      info.cbSize = sizeof info;
      info.lpszText = remote_text;
      const std::vector<wchar_t> empty(kTextUnits, L'\0');
      SIZE_T moved = 0;
      WriteProcessMemory(process.get(), remote, &info, sizeof info, &moved);
      WriteProcessMemory(process.get(), remote_text, empty.data(), empty.size() * sizeof(wchar_t), &moved);
      if (!send_query(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote))) continue;
      std::vector<wchar_t> text(kTextUnits, L'\0');
      ReadProcessMemory(process.get(), remote, &info, sizeof info, &moved);
      ReadProcessMemory(process.get(), remote_text, text.data(), text.size() * sizeof(wchar_t), &moved);
      text.back() = L'\0';
      if (info.uId == reinterpret_cast<UINT_PTR>(control)) texts.push_back(json_string(text.data()));
    }
  }
  VirtualFreeEx(process.get(), remote, 0, MEM_RELEASE);
  return JsonObject().add("ok", json_bool(true)).add("texts", json_array(texts)).str();
}

}  // namespace qiro::e2e
