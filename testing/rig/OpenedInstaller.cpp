#include "testing/rig/OpenedInstaller.h"

#include "app/InstallerDlg.h"
#include "app/MessageTexts.h"
#include "host/WindowIds.h"
#include "midi/InstrumentPortNames.h"
#include "midi/MidiCtrl.h"
#include "midi/virtual/VirtualMidi.h"

#include <cstring>

namespace qvz {

// The window services of the run in progress, for the ports and their controller, which
// outlive every run's host. Between runs it points at a host of its own.
class OpenedInstaller::RunHost final : public IHost, public IDeliveryScheduler {
public:
    RunHost() : m_host(&m_idle) {}
    void Point(SimHost* host) { m_host = host != nullptr ? host : &m_idle; }

    int RunModal(IDialogClient& dialog) override { return m_host->RunModal(dialog); }
    void EndDialog(int result) override { m_host->EndDialog(result); }
    bool PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return m_host->PostToMain(message, wParam, lParam);
    }
    void SetTimer(uint32_t id, uint32_t periodMs) override { m_host->SetTimer(id, periodMs); }
    void KillTimer(uint32_t id) override { m_host->KillTimer(id); }
    void Sleep(uint32_t ms) override { m_host->Sleep(ms); }
    int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override {
        return m_host->MessageBox(text, icon, buttons);
    }
    void SetControlText(int id, const std::string& text) override {
        m_host->SetControlText(id, text);
    }
    std::string GetControlText(int id) override { return m_host->GetControlText(id); }
    void EnableControl(int id, bool enable) override { m_host->EnableControl(id, enable); }
    void ProgressSetRange(int id, int32_t lo, int32_t hi) override {
        m_host->ProgressSetRange(id, lo, hi);
    }
    void ProgressSetStep(int id, int32_t step) override { m_host->ProgressSetStep(id, step); }
    void ProgressSetPos(int id, int32_t pos) override { m_host->ProgressSetPos(id, pos); }
    void ProgressDeltaPos(int id, int32_t delta) override { m_host->ProgressDeltaPos(id, delta); }
    uint16_t SystemLanguageId() override { return m_host->SystemLanguageId(); }
    std::unique_ptr<IHostFile> OpenFile(const std::string& name, std::string& error) override {
        return m_host->OpenFile(name, error);
    }
    std::vector<std::string> ListFiles(const std::string& pattern) override {
        return m_host->ListFiles(pattern);
    }
    bool CreateInstanceGuard(const std::string& name) override {
        return m_host->CreateInstanceGuard(name);
    }

    uint32_t NowMs() override { return m_host->NowMs(); }
    void Schedule(uint32_t delayMs, std::function<void()> action) override {
        m_host->Schedule(delayMs, std::move(action));
    }
    void Hold(uint32_t ms) override { m_host->Hold(ms); }

private:
    SimHost m_idle;
    SimHost* m_host;
};

// The run's window: the dialog with its opening already done. Everything after the opening
// is the dialog's own.
class OpenedInstaller::Window final : public IDialogClient {
public:
    Window(OpenedInstaller& opened, CInstallerDlg& dlg, SimHost& host)
        : m_opened(opened), m_dlg(dlg), m_host(host) {}

    // What CInstallerDlg::OnInitDialog leaves past its notices, with the opening's buffers
    // and ports: keep the two in step.
    bool OnInitDialog() override {
        m_dlg.m_log.Start(m_host.OpenInstallLog(), kProgramTitle, m_host.LocalTimeText(),
                          [this] { return m_dlg.m_midi.TimeGetTime(); });
        m_dlg.LoadMessageTexts();
        m_host.SetControlText(kIdStatus, m_dlg.m_statusText);

        std::memset(m_opened.m_replyBuffer.get(), 0, kMaxReplyBytes);
        std::memset(m_opened.m_areaBuffer.get(), 0, kAreaBufferSize);
        m_dlg.m_replyBuffer = std::move(m_opened.m_replyBuffer);
        m_dlg.m_areaBuffer = std::move(m_opened.m_areaBuffer);
        m_dlg.m_packetBuffer = std::move(m_opened.m_packetBuffer);
        m_dlg.m_portsOk = 1;
        m_dlg.m_pMidiCtrl = std::move(m_opened.m_ctrl);
        // The input port's open notice, which the opening posted.
        m_dlg.PostEvent(EV_MIDI_ERROR);
        m_host.SetTimer(TIMER_START, kStartDelayMs);
        return false;
    }
    void OnCommand(uint32_t id) override { m_dlg.OnCommand(id); }
    void OnTimer(uint32_t id) override { m_dlg.OnTimer(id); }
    int OnDeviceChange(uint32_t eventType, uintptr_t data) override {
        return m_dlg.OnDeviceChange(eventType, data);
    }
    void OnDestroy() override {
        m_opened.m_replyBuffer = std::move(m_dlg.m_replyBuffer);
        m_opened.m_areaBuffer = std::move(m_dlg.m_areaBuffer);
        m_opened.m_packetBuffer = std::move(m_dlg.m_packetBuffer);
        m_opened.m_ctrl = std::move(m_dlg.m_pMidiCtrl);
        m_dlg.OnDestroy();
    }

private:
    OpenedInstaller& m_opened;
    CInstallerDlg& m_dlg;
    SimHost& m_host;
};

OpenedInstaller::OpenedInstaller()
    : m_runHost(std::make_unique<RunHost>()), m_ports(std::make_unique<CVirtualMidi>(*m_runHost)),
      m_replyBuffer(new uint8_t[kMaxReplyBytes]), m_areaBuffer(new uint8_t[kAreaBufferSize]),
      m_packetBuffer(new uint8_t[kPacketBufferSize]) {
    // The callback gives each buffer back itself, so that no thread of the input's own takes
    // part: a run is decided by the order of its messages alone, and a fuzz target's finding
    // replays as it came.
    m_ports->SetCallbackMayAddBuffer(true);
    OpenPorts();
}

OpenedInstaller::~OpenedInstaller() {
    m_runHost->Point(nullptr);
    m_ctrl.reset(); // closes the ports
    m_ports.reset();
}

void OpenedInstaller::OpenPorts() {
    if (!m_ctrl) {
        m_ctrl = std::make_unique<CMidiCtrl>(*m_ports, *m_runHost);
    } else {
        m_ports->Replug(); // after a run that left them unplugged
        m_ctrl->ClosePorts(CMidiCtrl::kPortIn | CMidiCtrl::kPortOut);
    }
    m_ctrl->OpenInByName(kInPortName, EV_MIDI_DATA, EV_MIDI_ERROR);
    m_ctrl->OpenOutByName(kOutPortName);
}

std::unique_ptr<SimHost> OpenedInstaller::Run(const OpenedRunOptions& options) {
    SimHostConfig config;
    config.files = options.files;
    config.thinkMs = options.thinkMs;
    config.idleSeconds = options.idleSeconds;
    config.maxSeconds = options.maxSeconds;
    config.openLog = options.openLog;
    auto host = std::make_unique<SimHost>(config);
    SimHost& sim = *host;
    m_runHost->Point(&sim);

    m_ports->ClearCallLog();
    m_ports->SetRawInput(options.rawInput);
    m_ports->SetSendObserver([&sim](const uint8_t* b, size_t n) { sim.RecordSend(b, n); });
    m_ports->SetReceiveObserver([&sim](const uint8_t* b, size_t n) { sim.RecordReceive(b, n); });
    m_ports->SetDeviceChangeListener([&sim] {
        sim.RecordDeviceChange();
        sim.SendToMain(kMsgDeviceChange, kDbtDevNodesChanged, 0);
    });
    if (options.peer != nullptr) {
        m_ports->SetPeer(*options.peer);
    }
    {
        CInstallerDlg dlg(sim, *m_ports);
        Window window(*this, dlg, sim);
        sim.RunModal(window);
    }
    sim.Finish();
    // What was still on its way arrives now, on this run's clock: the ports keep no delivery
    // that the next run, on a clock of its own, would meet.
    sim.Sleep(kLongestDelayMs);

    m_ports->SetPeer(m_nobody); // the run's peer may be gone before the next run
    m_ports->SetSendObserver(nullptr);
    m_ports->SetReceiveObserver(nullptr);
    m_ports->SetDeviceChangeListener(nullptr);
    m_runHost->Point(nullptr);
    if (m_ctrl) {
        while (m_ctrl->ReadInByte() >= 0) {
        }
    }
    // Within the run that lost them, so that a run leaves as many allocations as it found:
    // libFuzzer takes a run that allocates more than it frees for a leak and checks it, at the
    // cost of a scan of the whole heap.
    if (!m_ctrl || m_ctrl->GetInDeviceId() == -1 || m_ctrl->GetOutDeviceId() == -1 ||
        !m_ports->InPortOpen(CVirtualMidi::kInstrumentIn) ||
        !m_ports->OutPortOpen(CVirtualMidi::kInstrumentOut)) {
        OpenPorts(); // an unplug left them gone, and no reconnect opened them again
    }
    return host;
}

} // namespace qvz
