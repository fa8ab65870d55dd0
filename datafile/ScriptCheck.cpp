#include "datafile/ScriptCheck.h"

#include "datafile/ModelTable.h"
#include "datafile/ScriptWalk.h"
#include "text/AsciiCase.h"

#include <algorithm>

namespace qvz {

namespace {

// The table's spelling of `fileName`, compared ignoring case as the lookup does; empty when
// no row names it.
std::string TableFileName(std::string_view fileName) {
    for (const std::string& name : ModelDataFileNames()) {
        if (EqualIgnoringAsciiCase(name, fileName)) {
            return name;
        }
    }
    return {};
}

std::string FileOfModel(const std::string& code) {
    for (const std::string& name : ModelDataFileNames()) {
        const std::vector<std::string> codes = ModelCodesOf(name);
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) {
            return name;
        }
    }
    return {};
}

void CheckModels(std::string_view fileName,
                 const std::vector<std::pair<uint32_t, std::string>>& modelNames,
                 std::vector<Finding>& findings) {
    const std::string tableName = TableFileName(fileName);
    if (tableName.empty()) {
        findings.push_back({0, "model",
                            Quoted(fileName) +
                                " is no data file name of the model table: the "
                                "installer never opens this file (it looks for " +
                                Listed(ModelDataFileNames()) + ")"});
    }
    for (const auto& [line, code] : modelNames) {
        const std::string served = FileOfModel(code);
        if (served.empty()) {
            findings.push_back({line, "model",
                                "MODEL_NAME " + Quoted(code) +
                                    " is no model of the model "
                                    "table (model codes count letter "
                                    "case)"});
        } else if (!tableName.empty() && served != tableName) {
            findings.push_back({line, "model",
                                "MODEL_NAME " + Quoted(code) + " is served by " + served +
                                    ", not by this file: the installer gives " + tableName +
                                    " to " + Listed(ModelCodesOf(tableName))});
        }
    }
}

} // namespace

std::vector<Finding> CheckScript(std::string_view script, const DataImage& image,
                                 uint32_t entriesOffset, const std::vector<EntryName>& entries,
                                 std::string_view fileName) {
    ScriptWalk walk(script, image, entriesOffset, entries);
    walk.Run();
    std::vector<Finding> findings = std::move(walk.Findings());
    if (script.empty()) {
        findings.push_back({0, "empty-script",
                            "the script is empty: the installer runs no command and reports "
                            "a completed install"});
    }
    if (!fileName.empty()) {
        CheckModels(fileName, walk.ModelNames(), findings);
    }
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return findings;
}

} // namespace qvz
