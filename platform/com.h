// COM basics the plug-ins and their host share: HRESULT values, GUIDs, IUnknown, IClassFactory,
// interlocked counts and the two exports of an in-process server.
#pragma once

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

}  // namespace quillon
