/*
 * Runs one installation from start to end and judges it from outside. RunDemo makes a sample data
 * file for the chosen model, sets up a virtual instrument behind virtual ports, and runs the
 * installer against them with a terminal as its host. Afterwards it looks for the completion
 * message among the boxes shown and compares the instrument's memory with what the sample should
 * have written. The exit status is 0 only when both hold and a sample was made.
 */
#include "tools/qvz-demo/DemoRun.h"

#include "app/InstallerApp.h"
#include "datafile/ModelTable.h"
#include "host/WindowIds.h"
#include "host/terminal/TerminalHost.h"
#include "instrument/VirtualInstrument.h"
#include "midi/virtual/DriverThread.h"
#include "midi/virtual/InstrumentPeer.h"
#include "midi/virtual/VirtualMidi.h"
#include "tools/qvz-demo/MemoryCheck.h"
#include "tools/qvz/SampleData.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace qvz {

namespace {

// The completion message as the person sees it, judged here on its own.
constexpr const char* kCompletedEnglish =
    "Installation is completed.\r\nPlease turn the power switch of the instrument off.";
constexpr const char* kCompletedJapanese =
    "インストールが完了しました。\r\n本体の電源を切り、再度入れなおしてください。";

// A working directory that a demo without --dir removes at its end.
class WorkDir {
public:
    // Either takes the chosen folder, creating it if needed, or makes a temporary one. If the
    // temporary one cannot be made, the path stays empty, which RunDemo tests for. An error in
    // creating a chosen folder is not reported here and shows when the data file is written.
    explicit WorkDir(const std::filesystem::path& chosen) {
        std::error_code ec;
        if (!chosen.empty()) {
            std::filesystem::create_directories(chosen, ec);
            m_path = chosen;
            return;
        }
        std::string templ = (std::filesystem::temp_directory_path(ec) / "qvz-demo-XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr) {
            m_path = templ;
            m_temporary = true;
        }
    }
    ~WorkDir() {
        // Only a folder made here is removed; one the user named is kept with its contents.
        if (m_temporary) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_temporary = false;
};

// Searches the model table backwards, from a model code to the first data file that lists it.
// Nothing is returned for a model no file serves.
std::optional<std::string> DataFileFor(const std::string& model) {
    for (const std::string& fileName : ModelDataFileNames()) {
        const std::vector<std::string> codes = ModelCodesOf(fileName);
        if (std::find(codes.begin(), codes.end(), model) != codes.end()) {
            return fileName;
        }
    }
    return std::nullopt;
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one test covers both.
    return static_cast<bool>(file);
}

// The whole text must match, line break included, so a change to the installer's wording makes the
// demo report the message as not shown.
bool CompletionShown(const TerminalHost& host) {
    const auto& boxes = host.Boxes();
    return std::any_of(boxes.begin(), boxes.end(), [](const TerminalHost::ShownBox& box) {
        return box.text == kCompletedEnglish || box.text == kCompletedJapanese;
    });
}

} // namespace

int RunDemo(const DemoOptions& options, const std::string& appName, std::ostream& out) {
    // Declared first so that it is destroyed last: a temporary folder goes only after the
    // installer, the ports and the host that use it.
    WorkDir dir(options.dir);
    if (dir.Path().empty()) {
        out << "qvz-demo: cannot make a working directory\n";
        return 1;
    }

    std::map<uint32_t, std::vector<MemorySegment>> expected;
    std::optional<SampleFile> sample;
    // Without a data file the run still goes on, to show how the installer behaves then, but it
    // ends with status 1.
    if (const std::optional<std::string> fileName = DataFileFor(options.model)) {
        SampleOptions sampleOptions;
        sampleOptions.seed = options.seed;
        sampleOptions.entryKiB = options.entryKiB;
        sample = MakeSample(*fileName, sampleOptions);
        const std::vector<uint8_t> bytes = PackSample(*sample);
        if (!WriteBytes(dir.Path() / *fileName, bytes)) {
            out << "qvz-demo: cannot write " << (dir.Path() / *fileName).string() << "\n";
            return 1;
        }
        // Worked out from the sample itself and not from the packed bytes, so the check does not
        // depend on the file being read back correctly.
        expected = ExpectedMemory(*sample);
        out << "Data file: " << (dir.Path() / *fileName).string() << " (" << bytes.size()
            << " bytes, " << sample->entries.size() << " entries)\n";
    } else {
        out << "No data file serves model " << options.model << ": the installer will find none.\n";
    }
    out << "Instrument: model " << options.model << ", answers after " << options.replyMs << " ms"
        << (options.wireRate ? ", wire " + std::to_string(options.wireRate) + " B/s" : "")
        << (options.faults.empty() ? "" : ", faults " + options.faults) << "\n\n";
    // Brings these lines out before the installer begins to use the terminal.
    out.flush();

    TerminalHostConfig config;
    config.workDir = dir.Path();
    config.appName = appName;
    config.guardDir = options.guardDir;
    config.languageId = options.languageId;
    TerminalHost host(config);

    VirtualInstrument instrument(options.model);
    if (sample) {
        // The instrument is told the sample's keyword; without a sample it keeps its own default.
        instrument.SetExpectedKeyword(sample->keyword);
    }
    InstrumentTiming timing;
    timing.replyDelayMs = options.replyMs;
    timing.wireBytesPerSecond = options.wireRate;
    instrument.SetTiming(timing);
    FaultPlan plan;
    std::string error;
    ParseFaultPlan(options.faults, plan, error); // checked with the options
    instrument.SetFaultPlan(plan);

    InstrumentPeer peer(instrument);
    CDriverThread driver;
    CVirtualMidi ports(driver);
    if (options.wireRate != 0) {
        // Turns a rate into microseconds per byte: 3125 bytes per second give 320. Above a million
        // the division would give 0, so the time is held at 1 at least.
        ports.SetOutByteTimeUs(std::max<uint32_t>(1000000 / options.wireRate, 1));
    }
    // The system tells every top-level window when the device list changes.
    ports.SetDeviceChangeListener(
        [&host] { host.PostToMain(kMsgDeviceChange, kDbtDevNodesChanged, 0); });
    ports.SetPeer(peer.AsPeer());

    // The host and the ports are passed in and declared earlier, so they outlive the installer.
    CInstallerApp app(host, ports);
    bool ranDialog = false;
    app.InitInstance(&ranDialog);

    out << "\n";
    // Without a dialog nothing was installed, so the run ends before either check.
    if (!ranDialog) {
        out << "Another copy of the installer is running (its guard is "
            << InstanceGuards(options.guardDir).PathFor(kInstanceGuardName).string() << ").\n";
        return 1;
    }
    const bool completed = CompletionShown(host);
    out << "Completion message: " << (completed ? "shown" : "not shown") << "\n";

    const MemoryComparison memory =
        CompareMemory(expected, [&instrument](uint32_t device, uint32_t address, size_t length) {
            // Device numbers are wider here than the instrument's Read takes. Without this test
            // the cast would turn 0x110 into 0x10 and compare the wrong device; an empty result
            // stands for no data.
            if (device > 0xFF) {
                return std::vector<uint8_t>();
            }
            return instrument.Read(static_cast<uint8_t>(device), address, length);
        });
    if (memory.equal) {
        out << "Instrument memory: equal to what the data file meant to write (" << memory.bytes
            << " bytes in " << memory.segments << " segments on " << memory.devices
            << " devices)\n";
    } else {
        out << "Instrument memory: differs from what the data file meant to write, first at "
            << memory.firstDifference << "\n";
    }
    out.flush();
    // The sample is asked for as well because without one the expected memory is empty, and a
    // comparison with nothing to compare must not pass for success.
    return completed && memory.equal && sample ? 0 : 1;
}

} // namespace qvz
