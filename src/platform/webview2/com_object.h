#pragma once

// A COM handler object made from a function: IUnknown's reference count and QueryInterface for
// one interface, and Invoke forwarded to the function. WebView2 holds it for as long as it needs.

#include <atomic>
#include <utility>

#include <unknwn.h>

namespace zephrel::webview2 {

// A new handler implementing `Interface` (whose Invoke takes Args...) by `function`. The caller
// owns the one reference it starts with.
template <typename Interface, typename... Args, typename Function>
Interface* make_handler(const GUID& iid, Function function) {
  struct Impl final : Interface {
    Impl(const GUID& id, Function f) : iid(id), fn(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
      if (out == nullptr) return E_POINTER;
      if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid)) {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --references;
      if (left == 0) delete this;
      return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn(args...); }
    const GUID iid;
    Function fn;
    std::atomic<ULONG> references{1};
  };
  return new Impl(iid, std::move(function));
}

// Owns one reference to a COM object.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* adopted) : p_(adopted) {}
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Takes another reference to `borrowed` (an argument WebView2 lends for the call).
  static ComPtr share(T* borrowed) {
    if (borrowed) borrowed->AddRef();
    return ComPtr(borrowed);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    *this = ComPtr();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace zephrel::webview2
