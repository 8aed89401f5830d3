// The two exports of the settings plug-in's COM server.
#include "oem_ui.h"

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return quillon::get_class_object<OemUiClassFactory>(CLSID_OemUiPlugin, rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow() { return quillon::server_can_unload(LiveObjectCount, ServerLockCount); }
