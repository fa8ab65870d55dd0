// The entry points Wine looks for: those of an audio driver without devices, through which the
// device layer picks this module, and those of a user-mode MIDI driver, through which winmm
// then talks to the two ports.

#include "tests/wine/winevmidi/DriverHost.h"
#include "tests/wine/winevmidi/DriverMessages.h"
#include "tests/wine/winevmidi/WinInclude.h"

namespace {

constexpr int kPriorityPreferred = 3;

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, void* /*reserved*/) {
    if (reason == DLL_PROCESS_DETACH) {
        qvz::vmidi::WriteLastDump("process exit");
    }
    return TRUE;
}

int WINAPI GetPriority() {
    return kPriorityPreferred;
}

// No audio endpoints in either direction.
HRESULT WINAPI GetEndpointIDs(int /*flow*/, WCHAR*** ids, GUID** guids, UINT* count,
                              UINT* defaultIndex) {
    if (ids != nullptr) {
        *ids = nullptr;
    }
    if (guids != nullptr) {
        *guids = nullptr;
    }
    if (count != nullptr) {
        *count = 0;
    }
    if (defaultIndex != nullptr) {
        *defaultIndex = 0;
    }
    return S_OK;
}

HRESULT WINAPI GetAudioEndpoint(void* /*guid*/, void* /*device*/, void** client) {
    if (client != nullptr) {
        *client = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT WINAPI GetAudioSessionManager(void* /*device*/, void** manager) {
    if (manager != nullptr) {
        *manager = nullptr;
    }
    return E_NOTIMPL;
}

LRESULT CALLBACK DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1,
                            LPARAM param2) {
    using namespace qvz::vmidi;
    switch (message) {
    case kDrvLoad:
    case kDrvEnable:
    case kDrvOpen:
    case kDrvClose:
    case kDrvDisable:
        return 1;
    case kDrvFree:
        ShutDownDriver();
        return 1;
    case kDrvQueryConfigure:
        return 0; // nothing to configure
    case kDrvInstall:
    case kDrvRemove:
        return DRVCNF_OK;
    default:
        return DefDriverProc(driverId, driver, message, param1, param2);
    }
}

DWORD WINAPI modMessage(UINT deviceId, UINT message, DWORD_PTR user, DWORD_PTR param1,
                        DWORD_PTR param2) {
    return qvz::vmidi::DispatchMidiMessage(false, deviceId, message, user, param1, param2);
}

DWORD WINAPI midMessage(UINT deviceId, UINT message, DWORD_PTR user, DWORD_PTR param1,
                        DWORD_PTR param2) {
    return qvz::vmidi::DispatchMidiMessage(true, deviceId, message, user, param1, param2);
}

} // extern "C"
