/*
 * Notes the address of each block handed to the COM task allocator's free, so that a test can ask
 * about it afterwards. PreFree stores the address in a set and was_freed() looks it up, both under
 * one mutex because frees can come from any thread. The remaining allocator hooks pass sizes,
 * pointers and results through unchanged. A test should check registered() first: without
 * registration no address is recorded and was_freed() returns false for everything.
 */
#pragma once
#include <windows.h>
#include <objbase.h>

#include <mutex>
#include <set>

// Watches the COM task allocator while it lives (CoRegisterMallocSpy), so a
// test can tell whether a given block went back through CoTaskMemFree.
class TaskMemorySpy final : public IMallocSpy {
 public:
  TaskMemorySpy() { registered_ = SUCCEEDED(CoRegisterMallocSpy(this)); }
  ~TaskMemorySpy() {
    if (registered_) CoRevokeMallocSpy();
  }
  TaskMemorySpy(const TaskMemorySpy&) = delete;
  TaskMemorySpy& operator=(const TaskMemorySpy&) = delete;

  bool registered() const { return registered_; }
  // Addresses are never removed, so a block stays marked even if the allocator hands out its
  // address again.
  bool was_freed(const void* block) {
    std::lock_guard lock(mutex_);
    return freed_.count(block) != 0;
  }

  // IUnknown: the spy lives on the test's stack.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
      *object = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts that never reach zero, since no reference owns the object.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override { return request; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    std::lock_guard lock(mutex_);
    freed_.insert(request);
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** actual, BOOL) override {
    *actual = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  bool registered_ = false;
  std::mutex mutex_;
  std::set<const void*> freed_;
};
