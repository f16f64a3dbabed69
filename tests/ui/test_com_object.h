#pragma once
#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace qiro::ui::test {

// IUnknown for a test's own object behind one COM interface: counted
// references (it deletes itself at the last Release) and QueryInterface
// for IUnknown and the identifiers `answers` accepts.
template <typename Interface>
class TestComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || answers(iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~TestComObject() = default;
  virtual bool answers(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace qiro::ui::test
