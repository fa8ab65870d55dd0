/*
 * Joins a simulated host, a set of virtual ports and the installer application into one run. The
 * constructor has the host record traffic in both directions and turns a device list change into a
 * recorded event and a window message; Run() then drives the application on those same two
 * objects.
 */
#include "tools/qvz-faultsim/InstallRig.h"

#include "app/InstallerApp.h"
#include "host/WindowIds.h"

namespace qvz {

namespace {
SimHostConfig HostConfig(const InstallRigOptions& options) {
    SimHostConfig config;
    config.workDir = options.dir;
    config.languageId = options.languageId;
    config.thinkMs = options.thinkMs;
    config.idleSeconds = options.idleSeconds;
    config.maxSeconds = options.maxSeconds;
    return config;
}
} // namespace

InstallRig::InstallRig(const InstallRigOptions& options)
    : m_host(HostConfig(options)), m_ports(m_host) {
    m_ports.SetSendObserver(
        [this](const uint8_t* bytes, size_t length) { m_host.RecordSend(bytes, length); });
    m_ports.SetReceiveObserver(
        [this](const uint8_t* bytes, size_t length) { m_host.RecordReceive(bytes, length); });
    // The system tells every top-level window when the device list changes.
    m_ports.SetDeviceChangeListener([this] {
        // Recorded before it is sent, so the transcript has the change ahead of whatever the
        // window does about it.
        m_host.RecordDeviceChange();
        m_host.SendToMain(kMsgDeviceChange, kDbtDevNodesChanged, 0);
    });
}

void InstallRig::Run() {
    CInstallerApp app(m_host, m_ports);
    app.InitInstance();
    m_host.Finish();
}

} // namespace qvz
