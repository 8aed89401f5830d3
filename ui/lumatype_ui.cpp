// The two exports of the settings plug-in's COM server.
#include <new>

#include "oem_ui.h"

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv) *ppv = nullptr;
    if (rclsid != CLSID_OemUiPlugin) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) OemUiClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

HRESULT DllCanUnloadNow() { return LiveObjectCount == 0 && ServerLockCount == 0 ? S_OK : S_FALSE; }
