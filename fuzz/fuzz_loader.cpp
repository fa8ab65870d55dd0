// Arbitrary bytes as the data file the loader handler reads, then every entry the file names
// opened as OPEN_DATA_FILE does, through the dialog's own reading operations.
#include "app/InstallerDlg.h"
#include "testing/doubles/NoMidi.h"
#include "testing/doubles/RecordingHost.h"
#include "text/AsciiCase.h"

#include <new>

namespace {

constexpr uint32_t kMaxOutput = 64u << 20; // keep an iteration's memory bounded

void OpenEntry(qvz::CInstallerDlg& dlg, const std::string& name) {
    if (!dlg.FindEntry(name)) {
        return;
    }
    const uint32_t D = dlg.ReadU32BE();
    const uint32_t at = dlg.m_readCursor;
    if (dlg.IsCompressed(at)) {
        const uint32_t size = dlg.GetDecodedSize(D);
        if (size > kMaxOutput) {
            return;
        }
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
        dlg.DecodeEntry(data.get(), D);
    } else if (D <= kMaxOutput) {
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[D]);
        dlg.CopyRaw(data.get(), D);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvz::RecordingHost host;
    qvz::NoMidi midi;
    qvz::CInstallerDlg dlg(host, midi);
    host.files["NV1X.qvz"].bytes.assign(data, data + size);
    host.files["A.qvz"]; // listed first, and passed over: not the model's
    dlg.m_modelName = "NV10";
    dlg.OnOpenDataFile();
    const std::vector<uint32_t> posted = host.Posted();
    if (posted.empty() || posted.front() != qvz::EV_SCRIPT_BEGIN) {
        return 0;
    }
    // The names the script gives, and the stored names of the file itself (lower-cased).
    std::vector<std::string> names = {"", "main.bin"};
    size_t start = 0;
    const std::string& script = dlg.m_scriptText;
    while (start < script.size() && names.size() < 16) {
        size_t end = script.find('\n', start);
        end = end == std::string::npos ? script.size() : end;
        const std::string line = script.substr(start, end - start);
        const size_t comma = line.rfind(',');
        if (comma != std::string::npos) {
            std::string name = line.substr(comma + 1);
            while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) {
                name.pop_back();
            }
            names.push_back(qvz::ToLowerAscii(name));
        }
        start = end + 1;
    }
    for (const std::string& name : names) {
        OpenEntry(dlg, name);
    }
    return 0;
}
