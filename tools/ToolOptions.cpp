/*
 * Declares options that several tools share and turns their texts into values. The Add functions
 * run before the parse and bind each option to a variable of the caller, which must live until
 * parsing is over. LanguageIdOf and CheckFaultsOption are for afterwards, when those variables are
 * filled.
 */
#include "tools/ToolOptions.h"

#include "testing/peer/FaultPlan.h"
#include "tools/CommandLine.h"

namespace qvz {

void AddWindowOptions(CLI::App& app, std::string& lang, std::filesystem::path& guardDir) {
    app.add_option("--lang", lang, "Language of the texts; default: from LC_ALL / LANG")
        ->check(CLI::IsMember({"en", "ja"}));
    app.add_option(
        "--guard-dir", guardDir,
        "Folder of the single-instance lock file; default: $XDG_RUNTIME_DIR, else a folder "
        "of your own in /tmp");
}

std::optional<uint16_t> LanguageIdOf(const std::string& lang) {
    // An absent --lang leaves the string empty, and that stays distinct from an explicit "en".
    if (lang.empty()) {
        return std::nullopt;
    }
    // Everything but "ja" maps to 1033; the IsMember check on --lang lets only "en" and "ja"
    // through. A language added there needs its own case here.
    return lang == "ja" ? uint16_t{1041} : uint16_t{1033};
}

void AddInstrumentOptions(CLI::App& app, std::string& model, std::string& faults, uint32_t& replyMs,
                          uint32_t& entryKiB, uint64_t& seed) {
    app.footer(std::string(kFaultPlanGrammar));
    // capture_default_str records the variable's value at this moment for the help, so callers
    // must set their defaults before calling.
    app.add_option("--model", model, "Model code the instrument reports")->capture_default_str();
    app.add_option("--faults", faults, "Fault plan of the instrument (see below)");
    app.add_option("--reply-ms", replyMs, "The instrument's time to answer, in milliseconds")
        ->capture_default_str();
    // Both ends of the range are allowed: 1 KiB up to 16384 KiB, which is 16 MiB.
    app.add_option("--entry-kib", entryKiB, "Typical entry size of the sample, in KiB")
        ->capture_default_str()
        ->check(CLI::Range(1u, 16384u));
    app.add_option("--seed", seed, "Seed of the sample's data")->capture_default_str();
}

int CheckFaultsOption(const std::string& command, const std::string& faults, std::string& message) {
    // The parsed plan is dropped: this only tests the text, and whoever runs the plan parses it
    // again.
    FaultPlan plan;
    std::string error;
    if (!ParseFaultPlan(faults, plan, error)) {
        message = UsageLine(command, "--faults: " + error);
        return kExitUsage;
    }
    return -1;
}

} // namespace qvz
