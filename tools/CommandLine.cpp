/*
 * Turns a CLI11 parse into one status and one ready-made text, so that a tool's main only prints
 * and returns. ParseCommandLine catches what CLI11 throws for help, version and errors; an error
 * goes through CommandName and UsageLine, which put it on one line under the command it concerns.
 * Tools call UsageLine themselves for what they find wrong after parsing, and hang AtLeast on
 * options while setting them up.
 */
#include "tools/CommandLine.h"

#include "QvzVersion.h"
#include "text/EscapedText.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvz {

namespace {

// The name of the (sub)command the error belongs to: "qvz inspect" rather than "qvz".
std::string CommandName(const CLI::App& app) {
    // Walks down from `app` to the last parsed subcommand at each level until a level has none.
    // With nothing parsed below it, the result is the bare program name, which ParseCommandLine
    // relies on.
    std::string name = app.get_name();
    const CLI::App* at = &app;
    while (true) {
        const std::vector<const CLI::App*> parsed =
            at->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
        if (parsed.empty()) {
            return name;
        }
        at = parsed.back();
        name += " " + at->get_name();
    }
}

// "pack, inspect, lzss or sample"
std::string CommandList(const CLI::App& app) {
    const std::vector<const CLI::App*> subs =
        app.get_subcommands([](const CLI::App*) { return true; });
    std::string list;
    for (size_t i = 0; i < subs.size(); ++i) {
        // No separator before the first name, " or " before the last, ", " between: a, b, c gives
        // "a, b or c", and two names give "a or b".
        list += (i == 0 ? "" : i + 1 == subs.size() ? " or " : ", ") + subs[i]->get_name();
    }
    return list;
}

// CLI11's text on one line.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string UsageLine(const std::string& command, const std::string& what) {
    // OneLine runs before EscapeText, so line breaks in `what` have become spaces by the time it
    // is escaped.
    return command + ": " + EscapeText(OneLine(what)) + " (see " + command + " --help)\n";
}

std::string VersionLine(const std::string& program) {
    return program + " " + QVZ_VERSION_TEXT + " (commit " + QVZ_COMMIT_TEXT + ")";
}

int ParseCommandLine(CLI::App& app, int argc, const char* const* argv, std::string& message) {
    app.set_version_flag("--version", VersionLine(app.get_name()),
                         "Print the version and the commit built from, and exit");
    try {
        app.parse(argc, argv);
        // -1 lies outside the exit statuses, so callers can test for `status >= 0` to stop.
        return -1;
    } catch (const CLI::CallForHelp&) {
        // The help and version exceptions derive from CLI::ParseError, so their handlers must stay
        // ahead of the general one, or --help would end as a usage error.
        message = app.help();
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        message = VersionLine(app.get_name()) + "\n";
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        // A program of commands was given none it knows: say which there are.
        const bool hasCommands = !app.get_subcommands([](const CLI::App*) { return true; }).empty();
        // The name equals the program's own only when no subcommand was parsed. Errors inside a
        // subcommand keep CLI11's text.
        if (hasCommands && CommandName(app) == app.get_name()) {
            const char* const* word =
                std::find_if(argv + 1, argv + argc, [](const char* arg) { return arg[0] != '-'; });
            if (word != argv + argc) {
                what = "\"" + std::string(*word) + "\" is no command; the commands are " +
                       CommandList(app);
            } else if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
                what = "no command given; the commands are " + CommandList(app);
            }
        }
        message = UsageLine(CommandName(app), what);
        return kExitUsage;
    }
}

CLI::Validator AtLeast(unsigned long long least) {
    return CLI::Validator(
        [least](std::string& value) -> std::string {
            try {
                size_t used = 0;
                // std::stoull takes a minus sign and wraps, making -1 the largest value, hence the
                // look at the first character. It also stops quietly at the first non-digit: "12x"
                // uses 2 of 3 characters and is refused. Text without a number, or too large a
                // one, throws and ends in the same message.
                if (!value.empty() && value[0] != '-' && std::stoull(value, &used) >= least &&
                    used == value.size()) {
                    return {};
                }
            } catch (const std::exception&) {
            }
            return "must be " + std::to_string(least) + " or more, not " + value;
        },
        "INT>=" + std::to_string(least), "AtLeast");
}

} // namespace qvz
