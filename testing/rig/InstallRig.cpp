/*
 * Assembles an installer run from options: a host, virtual MIDI ports and a peer behind them, then
 * runs the installer app and judges the outcome. The constructor builds the host and the ports,
 * and Prepare writes the sample file, connects the observers and sets up a built-in instrument if
 * no other peer was chosen. A peer given as a command is started later, when the run begins. In a
 * simulation the host is also the scheduler of the ports, while a terminal run uses a driver
 * thread for that. The result is kept, so asking again does not run the installer twice.
 */
#include "testing/rig/InstallRig.h"

#include "app/InstallerApp.h"
#include "host/WindowIds.h"
#include "log/PosixLogStore.h"
#include "midi/virtual/DriverThread.h"
#include "testing/files/ReplaceFile.h"
#include "testing/peer/FaultPlan.h"
#include "testing/peer/InstrumentPeer.h"
#include "testing/peer/ProcessPeer.h"

#include <algorithm>
#include <chrono>

namespace qvz {

namespace {

constexpr uint16_t kEnglish = 1033;

// The completion message as the person sees it, judged by the rig on its own.
constexpr const char* kCompletedEnglish =
    "Installation is completed.\r\nPlease turn the power switch of the instrument off.";
constexpr const char* kCompletedJapanese =
    "インストールが完了しました。\r\n本体の電源を切り、再度入れなおしてください。";

// The whole text must match, line break included; a box that merely contains the message does not
// count.
bool IsCompletion(const std::string& text) {
    return text == kCompletedEnglish || text == kCompletedJapanese;
}

SimHostConfig SimConfig(const InstallRigOptions& options) {
    SimHostConfig config;
    config.workDir = options.dir;
    config.files = options.files;
    // Without a choice the simulation runs in English, whereas the terminal host keeps whatever
    // its own options say.
    config.languageId = options.languageId.value_or(kEnglish);
    config.answers = options.answers;
    config.thinkMs = options.thinkMs;
    config.idleSeconds = options.idleSeconds;
    config.maxSeconds = options.maxSeconds;
    config.machine = options.machine;
    config.recordProgress = options.recordProgress;
    config.closeAtMs = options.closeAtMs;
    config.logPath = options.logPath;
    return config;
}

TerminalHostConfig TerminalConfig(const InstallRigOptions& options) {
    // Starts from the caller's terminal options. The working folder is always replaced, the
    // language just when the rig's options set one.
    TerminalHostConfig config = options.terminal;
    config.workDir = options.dir;
    if (options.languageId) {
        config.languageId = options.languageId;
    }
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
    // Reached just for a value outside the enumeration, which counts like a failed peer.
    return 2;
}

bool ShowsCompletion(const std::vector<SimEvent>& transcript) {
    return std::any_of(transcript.begin(), transcript.end(), [](const SimEvent& e) {
        return e.kind == SimEventKind::Box && IsCompletion(e.text);
    });
}

std::unique_ptr<InstallRig> InstallRig::Create(InstallRigOptions options, std::string& error) {
    // The constructor can't report an error, so the steps that may fail are in Prepare, and a
    // half-prepared rig is destroyed here instead of being handed out.
    std::unique_ptr<InstallRig> rig(new InstallRig(std::move(options)));
    if (!rig->Prepare(error)) {
        return nullptr;
    }
    return rig;
}

InstallRig::InstallRig(InstallRigOptions options) : m_options(std::move(options)) {
    // Points to whichever object delivers the ports' events. It has to exist before the ports,
    // which are built on a reference to it.
    IDeliveryScheduler* scheduler = nullptr;
    if (m_options.host == RigHost::Simulation) {
        SimHostConfig config = SimConfig(m_options);
        if (m_options.transcriptSink) {
            config.eventSink = [this](const SimEvent& e) {
                // The completion is noted as the event passes through, because a streamed
                // transcript can't be searched for it after the run.
                if (e.kind == SimEventKind::Box && IsCompletion(e.text)) {
                    m_completionPassedOn = true;
                }
                m_options.transcriptSink(e);
            };
        }
        if (!m_options.logPath.empty()) {
            // Called by the host when it opens the log, so m_logProblem may be filled in during
            // the run; RunOnce copies it out afterwards.
            config.openLog = [this] { return OpenPosixLogStore(m_options.logPath, m_logProblem); };
        }
        m_sim = std::make_unique<SimHost>(std::move(config));
        scheduler = m_sim.get();
    } else {
        m_terminal = std::make_unique<TerminalHost>(TerminalConfig(m_options));
        m_driver = std::make_unique<CDriverThread>();
        scheduler = m_driver.get();
    }
    m_ports = std::make_unique<CVirtualMidi>(*scheduler, m_options.ports);
}

InstallRig::~InstallRig() {
    // The ports go first: nothing they schedule may reach a peer or host that is gone.
    m_ports.reset();
}

const std::vector<SimEvent>& InstallRig::Transcript() const {
    // A static empty list gives terminal runs something to return by reference that outlives the
    // call.
    static const std::vector<SimEvent> kNone;
    return m_sim ? m_sim->Events() : kNone;
}

bool InstallRig::Prepare(std::string& error) {
    // The sample is written before any run, and a failure to write it makes Create return null.
    if (m_options.sample != nullptr) {
        const std::vector<uint8_t> bytes = PackSample(*m_options.sample);
        const std::filesystem::path path = m_options.dir / m_options.sample->fileName;
        // By way of a new file: a link planted in a shared folder is replaced, not written
        // through.
        if (!ReplaceFile(
                path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                error)) {
            return false;
        }
        m_dataFileBytes = bytes.size();
    }

    if (m_sim) {
        m_ports->SetSendObserver(
            [this](const uint8_t* bytes, size_t length) { m_sim->RecordSend(bytes, length); });
        m_ports->SetReceiveObserver(
            [this](const uint8_t* bytes, size_t length) { m_sim->RecordReceive(bytes, length); });
        // Measurements keep only the installer's own memory; a streamed transcript keeps no
        // events for marks to point into.
        if (m_options.recordProgress && !m_options.transcriptSink) {
            m_sim->SetCommandObserver([this](uint32_t id) {
                if (IsIntakeCommand(id)) {
                    // The current event count is the index that the next recorded event will get:
                    // with 12 events so far, the mark holds 12.
                    m_marks.push_back({m_sim->Events().size(), m_sim->Now(), id});
                }
            });
        }
        // The system sends the notice to every top-level window when the device list changes.
        m_ports->SetDeviceChangeListener([this] {
            m_sim->RecordDeviceChange();
            m_sim->SendToMain(kMsgDeviceChange, kDbtDevNodesChanged, 0);
        });
    } else {
        m_ports->SetDeviceChangeListener(
            [this] { m_terminal->PostToMain(kMsgDeviceChange, kDbtDevNodesChanged, 0); });
    }
    // Zero leaves the ports' own byte time in place.
    if (m_options.outByteTimeUs != 0) {
        m_ports->SetOutByteTimeUs(m_options.outByteTimeUs);
    }
    m_ports->SetRawInput(m_options.rawInput);
    if (m_options.habits) {
        m_ports->SetHabits(*m_options.habits);
    }

    // The caller's peer comes first, then a command, then the built-in instrument. For a command
    // nothing is set here, as RunOnce starts it; the fault plan, timing and keyword are not used
    // with either of the first two.
    if (m_options.peer != nullptr) {
        m_ports->SetPeer(*m_options.peer);
    } else if (m_options.peerCommand.empty()) {
        FaultPlan plan;
        // An empty fault text skips the parser and leaves the plan as constructed.
        if (!m_options.faults.empty() && !ParseFaultPlan(m_options.faults, plan, error)) {
            error = "--faults: " + error;
            return false;
        }
        m_instrument = std::make_unique<VirtualInstrument>(m_options.model);
        InstrumentTiming timing = m_options.timing;
        if (m_options.habits) {
            // When habits are given, their reply delay wins over the one in the timing options;
            // the other timing values stay.
            timing.replyDelayMs = m_options.habits->replyDelayMs;
        }
        m_instrument->SetTiming(timing);
        if (!m_options.keyword.empty()) {
            m_instrument->SetExpectedKeyword(m_options.keyword);
        }
        m_instrumentPeer = std::make_unique<InstrumentPeer>(*m_instrument, std::move(plan));
        m_ports->SetPeer(*m_instrumentPeer);
    }
    return true;
}

RigResult InstallRig::Run() {
    // A failed run is kept as well, so a later call returns the same failure without trying again.
    if (!m_result) {
        m_result = RunOnce();
    }
    return *m_result;
}

RigResult InstallRig::RunOnce() {
    RigResult result;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Zero means no real-time limit. The limit is counted from here, so it includes the time taken
    // to start a peer process, and the simulation and the process peer share the same moment.
    if (m_options.maxRealSeconds != 0) {
        deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(m_options.maxRealSeconds);
        if (m_sim) {
            m_sim->SetRealTimeDeadline(*deadline);
        }
    }
    if (m_options.peer == nullptr && !m_options.peerCommand.empty()) {
        // A peer that fails stops the run where it stands.
        m_processPeer = std::make_unique<ProcessPeer>([this](const std::string&) {
            // A simulation is aborted at once. With the terminal host the failure is picked up
            // after the app returns.
            if (m_sim) {
                m_sim->Abort();
            }
        });
        // Set before the process starts, so that the first exchange is already bound by it.
        if (deadline) {
            m_processPeer->SetDeadline(*deadline, m_options.maxRealSeconds);
        }
        std::string error;
        if (!m_processPeer->Start(m_options.peerCommand, error)) {
            // The installer has not run at this point, so the other fields keep their initial
            // values.
            result.outcome = RigOutcome::PeerFailed;
            result.error = error;
            return result;
        }
        m_ports->SetPeer(*m_processPeer);
    }

    IHost& host = m_sim ? static_cast<IHost&>(*m_sim) : *m_terminal;
    // The app is local to this call, so it is gone before the rig can release the host and ports
    // it refers to.
    CInstallerApp app(host, *m_ports);
    app.InitInstance(&result.ranDialog);
    result.installerStatus = app.ExitStatus();
    if (m_sim) {
        // Finish comes before the time limit is read and the transcript is searched for the
        // completion.
        m_sim->Finish();
        result.realTimeLimit = m_sim->RealTimeLimitReached();
    }
    result.logProblem = m_logProblem;

    if (m_processPeer) {
        // The process is ended before the verdict. A peer failure outranks a completion message,
        // so a run that showed the box still counts as PeerFailed if its peer broke down.
        m_processPeer->Stop();
        if (m_processPeer->Failed()) {
            result.outcome = RigOutcome::PeerFailed;
            result.error = m_processPeer->Error();
            return result;
        }
    }
    // The verdict rests on the message shown, not on the installer's own status, which is reported
    // separately.
    result.outcome = CompletionShown() ? RigOutcome::Completed : RigOutcome::Ended;
    return result;
}

bool InstallRig::CompletionShown() const {
    if (m_sim) {
        // The flag covers streamed transcripts, the search those kept in memory.
        return m_completionPassedOn || ShowsCompletion(m_sim->Events());
    }
    // The terminal host has no event transcript here, so the boxes it showed are searched instead.
    const auto& boxes = m_terminal->Boxes();
    return std::any_of(boxes.begin(), boxes.end(),
                       [](const TerminalHost::ShownBox& box) { return IsCompletion(box.text); });
}

} // namespace qvz
