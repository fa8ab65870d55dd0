/*
 * Runs the installer once against simulated ports and reduces the run to an outcome and an exit
 * status. Create builds the rig, and Prepare either sets up the builtin instrument with its fault
 * plan or, when a peer command is given, leaves the peer for RunOnce to start. Wire makes the
 * ports report traffic and device changes to the host, whose event list is the transcript. Run
 * then drives the app, and ShowsCompletion judges that transcript unless the bridge to the
 * external peer has failed.
 */
#include "tools/qvz-sim/SimRig.h"

#include "app/InstallerApp.h"
#include "host/WindowIds.h"
#include "tools/qvz-sim/PeerBridge.h"

namespace qvz {

namespace {

// The completion message as the person sees it, judged by the harness on its own.
constexpr const char* kCompletedEnglish =
    "Installation is completed.\r\nPlease turn the power switch of the instrument off.";
constexpr const char* kCompletedJapanese =
    "インストールが完了しました。\r\n本体の電源を切り、再度入れなおしてください。";

SimHostConfig HostConfig(const SimRigOptions& options) {
    SimHostConfig config;
    config.workDir = options.dir;
    config.languageId = options.languageId;
    config.answers = options.answers;
    config.thinkMs = options.thinkMs;
    config.idleSeconds = options.idleSeconds;
    config.maxSeconds = options.maxSeconds;
    config.machine = options.machine;
    config.recordProgress = options.recordProgress;
    return config;
}

} // namespace

int RigResult::ExitStatus() const {
    switch (outcome) {
    case RigOutcome::Completed:
        return 0;
    case RigOutcome::Ended:
        return 1;
    case RigOutcome::PeerFailed:
        return 2;
    }
    // Reached just for a value outside the enumerators, which counts as a peer failure.
    return 2;
}

// The whole box text must match, CR LF included, so a changed wording in the installer makes a
// finished run count as Ended.
bool ShowsCompletion(const std::vector<SimEvent>& transcript) {
    for (const SimEvent& e : transcript) {
        if (e.kind == SimEventKind::Box &&
            (e.text == kCompletedEnglish || e.text == kCompletedJapanese)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<SimRig> SimRig::Create(SimRigOptions options, std::string& error) {
    std::unique_ptr<SimRig> rig(new SimRig(std::move(options)));
    if (!rig->Prepare(error)) {
        return nullptr;
    }
    return rig;
}

// m_options is declared first and so initialised first. HostConfig must read the member, as the
// parameter has been moved from by then.
SimRig::SimRig(SimRigOptions options)
    : m_options(std::move(options)), m_host(HostConfig(m_options)),
      m_ports(m_host, m_options.ports) {}

// Defined here because destroying m_bridge needs the complete PeerBridge, which the header only
// forward-declares.
SimRig::~SimRig() = default;

bool SimRig::Prepare(std::string& error) {
    if (m_options.peerCommand.empty()) {
        FaultPlan plan;
        if (!m_options.faults.empty() && !ParseFaultPlan(m_options.faults, plan, error)) {
            error = "--faults: " + error;
            return false;
        }
        m_instrument = std::make_unique<VirtualInstrument>(m_options.model);
        m_instrument->SetFaultPlan(std::move(plan));
        m_instrumentPeer = std::make_unique<InstrumentPeer>(*m_instrument);
    }
    Wire();
    return true;
}

void SimRig::Wire() {
    m_ports.SetSendObserver(
        [this](const uint8_t* bytes, size_t length) { m_host.RecordSend(bytes, length); });
    m_ports.SetReceiveObserver(
        [this](const uint8_t* bytes, size_t length) { m_host.RecordReceive(bytes, length); });
    // The system sends the notice to every top-level window when the device list changes.
    m_ports.SetDeviceChangeListener([this] {
        m_host.RecordDeviceChange();
        m_host.SendToMain(kMsgDeviceChange, kDbtDevNodesChanged, 0);
    });
    if (m_instrument) {
        m_ports.SetPeer(m_instrumentPeer->AsPeer());
    }
}

RigResult SimRig::Run() {
    if (!m_result) {
        m_result = RunOnce();
    }
    return *m_result;
}

RigResult SimRig::RunOnce() {
    RigResult result;
    if (!m_options.peerCommand.empty()) {
        // The bridge takes its time from the simulated host. Its error callback keeps the text for
        // the result and aborts the host, so that the run does not go on without its peer.
        m_bridge = std::make_unique<PeerBridge>([this] { return m_host.Now(); },
                                                [this](const std::string& error) {
                                                    m_peerError = error;
                                                    m_host.Abort();
                                                });
        if (!m_bridge->Start(m_options.peerCommand, m_peerError)) {
            result.outcome = RigOutcome::PeerFailed;
            result.error = m_peerError;
            return result;
        }
        m_ports.SetPeer([this](const uint8_t* bytes, size_t length, PeerLink& link) {
            m_bridge->OnSend(bytes, length, link);
        });
    }

    CInstallerApp app(m_host, m_ports);
    app.InitInstance();
    m_host.Finish();

    if (m_bridge) {
        m_bridge->Stop();
        // A failed peer outranks the transcript: even if the completion message was shown, the
        // outcome is PeerFailed.
        if (m_bridge->Failed()) {
            result.outcome = RigOutcome::PeerFailed;
            result.error = m_peerError;
            return result;
        }
    }
    result.outcome = ShowsCompletion(Transcript()) ? RigOutcome::Completed : RigOutcome::Ended;
    return result;
}

} // namespace qvz
