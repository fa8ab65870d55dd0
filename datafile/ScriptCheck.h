#pragma once

#include "datafile/Container.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvz {

// One thing an author should know about a data file: where the installer would stop, skip,
// ignore or do other than its author meant.
struct Finding {
    uint32_t line = 0; // the script's line, from 1; 0: the file as a whole
    // What kind of thing it is, for machines: "script-error" (the installer stops there with
    // "Script Error."), "load-failure" (the run ends there: the entry cannot be loaded),
    // "arguments" (a command reads an argument from the next line), "skipped", "ignored",
    // "runs-as-command", "not-loaded", "ambiguous-entry", "if-block",
    // "keyword", "model", "empty-script", "line-ends", "container".
    std::string kind;
    std::string text; // one line, without control characters (EscapeText)
};

// An entry as the file stores it, in file order.
struct EntryName {
    std::string name; // unscrambled, as stored
    uint32_t dataAt = 0;
};

// Reads `script` (the text the loader takes out of the file) line by line as the installer
// does, every line as if it ran (an IF's lines too), and checks each command's arguments, the
// entries OPEN_DATA_FILE names in `image` (as the loader finds them), the slots the transfers
// and AREA_CHECKs use, and, unless `fileName` is empty, the file's name against the model
// table and MODEL_NAME.
std::vector<Finding> CheckScript(std::string_view script, const DataImage& image,
                                 uint32_t entriesOffset, const std::vector<EntryName>& entries,
                                 std::string_view fileName);

} // namespace qvz
