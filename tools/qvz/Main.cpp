// qvz: builds, inspects and samples data files; compresses and expands LZSS streams.
#include "datafile/ContainerWriter.h"
#include "datafile/FileReport.h"
#include "datafile/Lzss.h"
#include "datafile/ModelTable.h"
#include "engine/ScriptText.h"
#include "testing/samples/SampleData.h"
#include "text/EscapedText.h"
#include "tools/CommandLine.h"
#include "tools/ToolFiles.h"
#include "tools/qvz/ReportText.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

using qvz::StoredEntry;
using Bytes = std::vector<uint8_t>;

// No data file, script or entry reaches 4 GiB: sizes and offsets in a data file are 32-bit.
constexpr uint64_t kMaxInputBytes = UINT32_MAX;

// The inputs of pack, inspect and lzss all come through here, so one size limit holds for them. A
// failure leaves as an exception, which main turns into status 1.
Bytes ReadFile(const std::string& path) {
    return qvz::ReadToolFile(path, kMaxInputBytes);
}

// Data files, expanded or compressed streams and expectation files are all written through this
// one call, so a change in how files are replaced reaches each of them.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    qvz::ReplaceFile(path, bytes);
}

// Looks at the first '=' only and wants text on both sides: "A=b=c" passes, while "A", "=b" and
// "A=" do not.
bool IsNamePath(const std::string& arg) {
    const size_t eq = arg.find('=');
    return eq != std::string::npos && eq != 0 && eq + 1 != arg.size();
}

// NAME=PATH, as the command line's check has admitted it.
std::pair<std::string, std::string> SplitEntry(const std::string& arg) {
    // Cuts at the first '=', so a path may contain '=' but a name cannot: "A=b=c" gives "A" and
    // "b=c". Without any '=' both halves would be the whole argument, which is why kNamePath has
    // to run first.
    const size_t eq = arg.find('=');
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// CLI11 takes an empty string from a validator as acceptance and other text as the reason for
// refusal.
const CLI::Validator kNamePath(
    [](std::string& arg) {
        return IsNamePath(arg) ? std::string() : "\"" + arg + "\" is not NAME=PATH";
    },
    "NAME=PATH");

constexpr const char* kExitStatus =
    "Exit status: 0 when the command did its work (inspect: the file is sound, warnings or "
    "not, unless --strict); 1 when a file is damaged or cannot be read or written, or inspect "
    "--strict found a warning; 2 for a usage error.";

// The name the installer would look for the file under, when it is a file of a folder; empty
// (no name to check) for a pipe or a device.
std::string NameToCheck(const std::filesystem::path& path) {
    // The error_code form does not throw for a path that cannot be looked up. That matters because
    // this call and ReadFile are arguments of one call, evaluated in no fixed order: a missing
    // file gives an empty name here and is left for ReadFile to report.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path.filename().string() : std::string();
}

// Writes the samples; a file already there is replaced only with `force`, and then named.
// Without it, nothing is written when any of the files is there.
int WriteSamples(const std::string& dir, const qvz::SampleOptions& options, bool expect,
                 const std::string& only, bool force) {
    namespace fs = std::filesystem;
    // The paths of one sample, worked out once so that the check for existing files and the
    // writing use the same list.
    struct Target {
        std::string name;
        fs::path file;
        fs::path expectation; // empty without --expect
    };
    std::vector<Target> targets;
    // An empty `only` selects all names. The expectation's name drops the last extension:
    // "A.B.DAT" would give "A.B.expect.json".
    for (const std::string& name : qvz::ModelDataFileNames()) {
        if (only.empty() || name == only) {
            const std::string stem = name.substr(0, name.rfind('.'));
            targets.push_back({name, fs::path(dir) / name,
                               expect ? fs::path(dir) / (stem + ".expect.json") : fs::path()});
        }
    }
    // A link planted there counts as a file there.
    const auto there = [](const fs::path& path) {
        // An empty path stands for an expectation that was not asked for and counts as absent.
        // symlink_status looks at the link itself, so a link whose target is missing is found as
        // well.
        std::error_code ec;
        return !path.empty() && fs::exists(fs::symlink_status(path, ec));
    };
    // A pass of its own over all targets before the first write: checking each file just before
    // writing it could leave half of the samples behind when a later one is found to exist.
    if (!force) {
        for (const Target& t : targets) {
            for (const fs::path& path : {t.file, t.expectation}) {
                if (there(path)) {
                    throw std::runtime_error(path.string() +
                                             " is there already: nothing written (--force "
                                             "replaces it)");
                }
            }
        }
    }
    // Makes missing parent folders too, and a folder that exists already is no error.
    fs::create_directories(dir);
    for (const Target& t : targets) {
        // Has to be asked before the writes below, after which the file would be there in any
        // case. An existing expectation alone also counts as a replacement.
        const bool replaced = there(t.file) || there(t.expectation);
        const qvz::SampleFile sample = qvz::MakeSample(t.name, options);
        const Bytes file = qvz::PackSample(sample);
        WriteFile(t.file, file);
        if (expect) {
            // Made from the same sample object as the packed file, so the two describe the same
            // entries.
            const std::string json = qvz::ExpectJson(sample);
            WriteFile(t.expectation, Bytes(json.begin(), json.end()));
        }
        std::cout << t.name << ": " << file.size() << " bytes, " << sample.entries.size()
                  << " entries" << (replaced ? " (replaced the file that was there)" : "") << "\n";
    }
    return qvz::kExitOk;
}

} // namespace

// Declares four subcommands on local variables, parses once, then runs the one that was chosen.
// The variables are bound by reference, so they have to stay alive until the parse is done.
int main(int argc, char** argv) {
    CLI::App app{"qvz: build, inspect and sample QVZ data files", "qvz"};
    app.footer(kExitStatus);
    // Exactly one subcommand is required, which is what lets the code after the parse take the
    // front of get_subcommands() without a check.
    app.require_subcommand(1);

    CLI::App* pack = app.add_subcommand("pack", "Write a data file from a script and entries");
    std::string packOut;
    std::string scriptPath;
    std::vector<std::string> plainEntries;
    std::vector<std::string> lzssEntries;
    bool crlf = false;
    bool keepLineEnds = false;
    pack->add_option("-o,--output", packOut, "Data file to write")->required();
    pack->add_option("--script", scriptPath, "Install script (text)")->required();
    // The option pointers are kept because pack later compares them with the parse order to tell
    // plain entries from compressed ones.
    CLI::Option* plainOpt =
        pack->add_option("--entry", plainEntries, "NAME=PATH, stored plain")->check(kNamePath);
    CLI::Option* lzssOpt =
        pack->add_option("--lzss-entry", lzssEntries, "NAME=PATH, stored compressed")
            ->check(kNamePath);
    // The flag's value is not read after the parse. It is declared so that old command lines still
    // parse and so that combining it with --keep-line-ends is a usage error.
    CLI::Option* crlfOpt = pack->add_flag(
        "--crlf", crlf,
        "End every script line with CR LF (the default; kept for old command lines)");
    pack->add_flag("--keep-line-ends", keepLineEnds,
                   "Store the script's line ends as they are (the installer stops at a command "
                   "line that ends with LF alone)")
        ->excludes(crlfOpt);
    pack->footer("The written file is checked as inspect checks it; what it finds goes to "
                 "standard error as warnings, with the script file's line numbers.");

    CLI::App* inspect =
        app.add_subcommand("inspect", "Verify a data file and list its script and entries");
    std::string inspectPath;
    bool strict = false;
    bool json = false;
    inspect->add_option("FILE", inspectPath)->required();
    inspect->add_flag("--strict", strict, "Exit with 1 when anything is found (a warning too)");
    inspect->add_flag("--json", json,
                      "Write the whole report as one JSON object on standard output instead");
    inspect->footer(
        "The report goes to standard output; the warnings and the verdict (sound or damaged, "
        "and why) to standard error. The script is read as the installer reads it, every "
        "line as if it ran: each command and its arguments, the entries OPEN_DATA_FILE names "
        "(present, and not two that the installer cannot tell apart), transfers and "
        "AREA_CHECKs on slots never opened, lines that end with LF alone, IF blocks, and the "
        "file's name against the model table and its MODEL_NAME. Each warning names its "
        "script line.");

    CLI::App* lzss = app.add_subcommand("lzss", "Compress or expand a raw LZSS stream");
    std::string lzssMode;
    std::string lzssIn;
    std::string lzssOut;
    lzss->add_option("MODE", lzssMode, "compress or expand")
        ->required()
        ->check(CLI::IsMember({"compress", "expand"}));
    lzss->add_option("IN", lzssIn)->required();
    lzss->add_option("OUT", lzssOut)->required();

    CLI::App* sample =
        app.add_subcommand("sample", "Write sample data files, one per data file name");
    std::string sampleDir;
    qvz::SampleOptions options;
    bool expect = false;
    std::string only;
    // The generator options are bound straight to the fields of SampleOptions, and
    // capture_default_str puts the fields' initial values in the help, so those defaults are
    // stated in one place.
    sample->add_option("--dir", sampleDir, "Folder to write into")->required();
    sample->add_option("--seed", options.seed, "Seed of all generated bytes")
        ->capture_default_str();
    sample->add_option("--entry-kib", options.entryKiB, "Typical entry size in KiB")
        ->capture_default_str();
    sample->add_option("--big-mib", options.bigMiB, "Add a compressed entry of N MiB to --big-file")
        ->capture_default_str();
    // The same list that WriteSamples walks, so a name accepted for --only matches a target there.
    const std::vector<std::string> fileNames = qvz::ModelDataFileNames();
    sample->add_option("--big-file", options.bigFile, "Data file that gets the big entry")
        ->capture_default_str()
        ->check(CLI::IsMember(fileNames));
    sample->add_flag("--expect", expect, "Write NAME.expect.json beside each file");
    sample->add_option("--only", only, "Write only this data file")
        ->check(CLI::IsMember(fileNames));
    bool force = false;
    sample->add_flag("--force", force, "Replace the files already there (each is named)");
    sample->footer("Nothing already in the folder is overwritten without --force.");

    std::string message;
    // Help goes to standard output and usage errors to standard error; both end here, before any
    // file is touched.
    if (const int status = qvz::ParseCommandLine(app, argc, argv, message); status >= 0) {
        (status == qvz::kExitOk ? std::cout : std::cerr) << message;
        return status;
    }
    // Errors past the command line name the command they belong to.
    const std::string command = "qvz " + app.get_subcommands().front()->get_name();

    // Failures in the commands are thrown, also from WriteSamples, and end in the one handler
    // below.
    try {
        if (*pack) {
            const Bytes scriptBytes = ReadFile(scriptPath);
            std::string script(scriptBytes.begin(), scriptBytes.end());
            if (!keepLineEnds) {
                // The installer reads CR LF; other line ends would stop it at their lines.
                script = qvz::WithCrLfLineEnds(script);
            }
            // Entries in the order they were given, plain and compressed mixed.
            std::map<const CLI::Option*, size_t> taken;
            std::vector<StoredEntry> entries;
            // CLI11 lists an option here once for each value given, in command line order. The
            // output, script and flag options are in the list too and are skipped.
            for (const CLI::Option* opt : pack->parse_order()) {
                if (opt != plainOpt && opt != lzssOpt) {
                    continue;
                }
                const std::vector<std::string>& specs =
                    opt == plainOpt ? plainEntries : lzssEntries;
                // Each option has its own counter, which the map starts at 0. For "--entry A=a
                // --lzss-entry B=b --entry C=c" the picks are plain 0, compressed 0, plain 1, so
                // the entries come out as A, B, C.
                const auto [name, path] = SplitEntry(specs.at(taken[opt]++));
                const Bytes data = ReadFile(path);
                entries.push_back({name, opt == plainOpt ? data
                                                         : qvz::MakeCompressedEntry(
                                                               name, data.data(), data.size())});
            }
            const Bytes file = qvz::BuildDataFile(script, entries);
            // An empty result is how BuildDataFile reports that it could not build the file; the
            // check comes before the write, so an existing output is not replaced by nothing.
            if (file.empty()) {
                throw std::runtime_error("the data file would reach 4 GiB");
            }
            WriteFile(packOut, file);
            // Inspects the bytes in memory under the output file's name. The file is already
            // written by then, and findings do not change the exit status. They are shown against
            // the script's path, since their line numbers are those of the script.
            const qvz::FileReport report =
                qvz::InspectDataFile(file, std::filesystem::path(packOut).filename().string());
            std::cerr << qvz::FindingLines(report.findings, qvz::EscapeText(scriptPath), true);
            return qvz::kExitOk;
        }
        if (*inspect) {
            const qvz::FileReport report =
                qvz::InspectDataFile(ReadFile(inspectPath), NameToCheck(inspectPath));
            // With --json nothing goes to standard error from here; findings and verdict are
            // inside the object.
            if (json) {
                std::cout << qvz::InspectJson(report, inspectPath) << "\n";
            } else {
                // Flushed so that the listing comes before the findings when both streams go to
                // the same terminal.
                std::cout << report.listing << std::flush;
                const std::string shownPath = qvz::EscapeText(inspectPath);
                std::cerr << qvz::FindingLines(report.findings, shownPath, false);
                std::cerr << shownPath << ": " << report.verdict << "\n";
            }
            // A sound file with one warning passes normally and fails with --strict; a damaged
            // file fails either way.
            const bool passes = report.sound && !(strict && !report.findings.empty());
            return passes ? qvz::kExitOk : qvz::kExitFailure;
        }
        if (*lzss) {
            const Bytes in = ReadFile(lzssIn);
            if (lzssMode == "compress") {
                WriteFile(lzssOut, qvz::LzssCompress(in.data(), in.size()));
                return qvz::kExitOk;
            }
            // Keeps the cast below from losing bits, whatever limit ReadFile is given.
            if (in.size() > UINT32_MAX) {
                throw std::runtime_error("stream of 4 GiB or more");
            }
            const uint32_t n = static_cast<uint32_t>(in.size());
            // Has to come before LzssMeasure, whose result becomes the size of the output buffer.
            if (!qvz::LzssSizeFitsU32(in.data(), n)) {
                throw std::runtime_error("the stream expands to 4 GiB or more");
            }
            // LzssExpand is given no output capacity, so the buffer must be measured from the very
            // same bytes and length.
            Bytes out(qvz::LzssMeasure(in.data(), n));
            qvz::LzssExpand(in.data(), n, out.data());
            WriteFile(lzssOut, out);
            return qvz::kExitOk;
        }
        if (*sample) {
            return WriteSamples(sampleDir, options, expect, only, force);
        }
    } catch (const std::exception& e) {
        // The message can contain a path from the command line, so it is escaped before it is
        // printed.
        std::cerr << command << ": " << qvz::EscapeText(e.what()) << "\n";
        return qvz::kExitFailure;
    }
    // Not reached in practice: one of the four branches returns, because the parse insists on a
    // subcommand.
    return qvz::kExitOk;
}
