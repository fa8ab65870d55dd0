#pragma once

#include "host/Host.h"

namespace qvz {

class IMidiServices;

inline constexpr const char* kInstanceGuardName = "hWainHandle";

// The application: the single-instance guard, then the installer dialog run modally.
class CInstallerApp {
public:
    CInstallerApp(IHost& host, IMidiServices& midi) : m_host(host), m_midi(midi) {}
    // Returns false in every case, as the framework's start-up routine does when the process
    // is to end after the dialog. `ranDialog` tells whether the dialog ran.
    bool InitInstance(bool* ranDialog = nullptr);
    // The process's exit status after InitInstance: how the window ended (RunEnding).
    int ExitStatus() const { return m_exitStatus; }

private:
    IHost& m_host;
    IMidiServices& m_midi;
    int m_exitStatus = 0;
};

} // namespace qvz
