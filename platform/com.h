// COM basics the plug-ins and their host share: HRESULT values, GUIDs, IUnknown, IClassFactory,
// interlocked counts, the two exports of an in-process server and the class factory they serve.
#pragma once

#include <new>
#include <string>

#include "win_types.h"

typedef std::int32_t HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A 128-bit class or interface identifier, laid out as written: {Data1-Data2-Data3-Data4[0..1]-Data4[2..7]}.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// This system's own identifiers of the two base interfaces.
constexpr IID IID_IUnknown = {0xB24B2E3F, 0xBEC0, 0x4270, {0xA0, 0xF5, 0xE8, 0x39, 0xD4, 0x68, 0x00, 0xDD}};
constexpr IID IID_IClassFactory = {0x237771E6, 0xB08F, 0x4A2E, {0xAA, 0xCD, 0x56, 0xBD, 0xE0, 0xC2, 0x35, 0x0F}};

// The base of every interface. The virtual slots are in interface order (0 QueryInterface,
// 1 AddRef, 2 Release); interfaces have no virtual destructor, so no slot is added.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Slots 3 CreateInstance and 4 LockServer after IUnknown's.
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Interlocked counts: atomic read-modify-write of a 32-bit word; both return the new value.
LONG InterlockedIncrement(LONG* addend);
LONG InterlockedDecrement(LONG* addend);

// Marks a function that a plug-in's shared library exports (plug-ins build with hidden symbols).
#define QUILLON_EXPORT __attribute__((visibility("default")))

// The two exports of an in-process COM server (each plug-in defines them).
extern "C" {
QUILLON_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
QUILLON_EXPORT HRESULT DllCanUnloadNow();
}
typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT (*PFN_DllCanUnloadNow)();

namespace quillon {

// "{6D6ABF26-9F38-11D1-882A-00C04FB961EC}": upper-case hexadecimal in braces.
std::string guid_text(const GUID& guid);

// Reads that form back (case-insensitive); false when `text` is not one.
bool guid_from_text(const std::string& text, GUID& guid);

// Name of an HRESULT the platform declares ("S_OK", "E_FAIL", ...) or its value as "0x80004005".
std::string hresult_text(HRESULT hr);

// DllCanUnloadNow of a server with `objects` objects alive and `locks` server locks held: S_OK
// when neither is held, else S_FALSE.
constexpr HRESULT server_can_unload(LONG objects, LONG locks) { return objects > 0 || locks > 0 ? S_FALSE : S_OK; }

// The class factory of an in-process server of one class, `Object` (made with count 1 by its
// default constructor; it counts itself among the server's live objects). LockServer counts in
// `locks`; an unlock without a lock leaves the count at 0, so that it can neither keep the server
// loaded nor let a later lock go uncounted. Made with count 1.
template <typename Object, LONG& locks>
class class_factory final : public IClassFactory {
 public:
  class_factory() = default;
  class_factory(const class_factory&) = delete;
  class_factory& operator=(const class_factory&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(InterlockedIncrement(&count_)); }
  ULONG Release() override {
    LONG left = InterlockedDecrement(&count_);
    if (left == 0) delete this;
    return ULONG(left);
  }
  // A new object's interface `riid`; *ppv is none on failure (an object that lacks the interface
  // is gone again).
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv) *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!ppv) return E_POINTER;
    auto* object = new (std::nothrow) Object;
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&locks);
    else if (InterlockedDecrement(&locks) < 0)
      InterlockedIncrement(&locks);
    return S_OK;
  }

 private:
  ~class_factory() = default;
  LONG count_ = 1;  // references
};

// DllGetClassObject of a server whose one class `served` is made by `Factory`: the factory's
// interface `riid`, CLASS_E_CLASSNOTAVAILABLE for any other class; *ppv is none on failure.
template <typename Factory>
HRESULT get_class_object(REFCLSID served, REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv) *ppv = nullptr;
  if (rclsid != served) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) Factory;
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

}  // namespace quillon
