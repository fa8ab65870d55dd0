/*
 * Turns an inspection report into text, either warning lines for people or one JSON object for
 * programs. Both functions only build a string, so the caller chooses the stream.
 */
#include "tools/qvz/ReportText.h"

#include "text/HexNumbers.h"

#include <nlohmann/json.hpp>

namespace qvz {

std::string FindingLines(const std::vector<Finding>& findings, const std::string& file,
                         bool scriptFile) {
    std::string lines;
    for (const Finding& f : findings) {
        std::string where = file;
        if (f.line != 0) {
            where += scriptFile ? ":" + std::to_string(f.line)
                                : ": script line " + std::to_string(f.line);
        }
        lines += where + ": warning: " + f.text + "\n";
    }
    return lines;
}

std::string InspectJson(const FileReport& report, const std::string& file) {
    using Json = nlohmann::ordered_json;
    Json json;
    json["file"] = file;
    json["size"] = report.size;
    json["sound"] = report.sound;
    json["verdict"] = report.verdict;
    // The key is set to null first, so it is present even when either checksum is missing.
    json["checksum"] = nullptr;
    if (report.storedChecksum && report.computedChecksum) {
        json["checksum"] = {{"stored", HexNumber(*report.storedChecksum, 8)},
                            {"computed", HexNumber(*report.computedChecksum, 8)},
                            {"agrees", *report.storedChecksum == *report.computedChecksum}};
    }
    json["script_bytes"] = report.scriptBytes ? Json(*report.scriptBytes) : Json(nullptr);
    json["entries"] = Json::array();
    for (const EntryReport& e : report.entries) {
        json["entries"].push_back({{"name", e.name},
                                   {"stored", e.stored},
                                   {"kind", e.compressed ? "lzss" : "plain"},
                                   {"expanded", e.expanded},
                                   {"note", e.note}});
    }
    json["findings"] = Json::array();
    for (const Finding& f : report.findings) {
        json["findings"].push_back({{"line", f.line}, {"kind", f.kind}, {"text", f.text}});
    }
    // Indent -1 keeps it on one line; `replace` substitutes invalid UTF-8, where the default
    // handler would throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace qvz
