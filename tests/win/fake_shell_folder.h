/*
 * Stands in for a shell folder in the tests: a call to GetDisplayNameOf is counted, its flags are
 * kept, and the function given to the constructor fills the string record and supplies the result.
 * Reference calls only move a public counter, which a test can compare with its starting value
 * after the code under test has run.
 */
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <functional>

// An IShellFolder whose only working operation is GetDisplayNameOf, answered
// by the test. Lives on the test's stack; reference counting is a no-op but
// counted, so a test can check that every reference taken was given back.
class FakeShellFolder final : public IShellFolder {
 public:
  using Answer = std::function<HRESULT(LPCITEMIDLIST pidl, STRRET* name)>;
  explicit FakeShellFolder(Answer answer) : answer_(std::move(answer)) {}

  SHGDNF last_flags = 0;
  int display_name_calls = 0;
  // Starts at 1 for the test's own hold, so a balanced user leaves it at 1 again.
  long references = 1;

  // Answers for two interfaces, taking a reference for the caller as COM requires; for others it
  // nulls the pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IShellFolder) {
      *object = static_cast<IShellFolder*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

  HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF flags, STRRET* name) override {
    ++display_name_calls;
    last_flags = flags;
    return answer_(pidl, name);
  }

  // From here on the operations fail with E_NOTIMPL and leave their out parameters alone, so a
  // caller that strays into one gets an error code, not a made-up result.
  HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE*, ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF, IEnumIDList**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE, PCUIDLIST_RELATIVE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT, PCUITEMID_CHILD_ARRAY, SFGAOF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT*, void**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD*) override {
    return E_NOTIMPL;
  }

 private:
  Answer answer_;
};
