#include "datafile/ModelTable.h"

#include "text/AsciiCase.h"

#include <cstring>

namespace qvz {

// Keep rows that share a file name next to each other, and the empty row last: it ends the lookup.
const ModelRow kModelTable[kModelRowCount] = {
    {"NV10", "NV1X.qvz", "NV-10 stage piano"},
    {"NV11", "NV1X.qvz", "NV-11 stage piano"},
    {"NV20", "NV2X.qvz", "NV-20 digital piano"},
    {"NV21", "NV2X.qvz", "NV-21 digital piano"},
    {"NV30", "NV3X.qvz", "NV-30 synthesizer 61"},
    {"NV31", "NV3X.qvz", "NV-31 synthesizer 76"},
    {"NV32", "NV3X.qvz", "NV-32 synthesizer 88"},
    {"NV40", "NV4X.qvz", "NV-40 arranger"},
    {"NV41", "NV4X.qvz", "NV-41 arranger"},
    {"NV42", "NV4X.qvz", "NV-42 arranger"},
    {"NV50", "NV5X.qvz", "NV-50 workstation 61"},
    {"NV51", "NV5X.qvz", "NV-51 workstation 76"},
    {"NV52", "NV5X.qvz", "NV-52 workstation 88"},
    {"NV53", "NV5X.qvz", "NV-53 workstation module"},
    {"NV54", "NV5X.qvz", "NV-54 workstation 61 SE"},
    {"NV55", "NV5X.qvz", "NV-55 workstation 88 SE"},
    {"NV60", "NV60.qvz", "NV-60 drum module"},
    {"NV70", "NV70.qvz", "NV-70 sound module"},
    {"NV80", "NV80.qvz", "NV-80 organ"},
    {"NV90", "NV90.qvz", "NV-90 flagship"},
    {},
};

namespace {

// strnlen stops at the field's width, so a field filled to its last byte without a zero is still
// read within bounds.
std::string FieldText(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

} // namespace

namespace {

// The scan of the table: the file name of the row whose code is `model` (empty when none is)
// and the index where the scan stopped.
std::string ScanForModel(std::span<const ModelRow> table, const std::string& model, size_t& i) {
    for (i = 0; i < table.size() && i < static_cast<size_t>(kModelScanLimit); ++i) {
        const ModelRow& row = table[i];
        if (row.code[0] == '\0') {
            break; // the end row is tested before the code is compared
        }
        if (model == FieldText(row.code, sizeof row.code)) {
            return FieldText(row.fileName, sizeof row.fileName);
        }
    }
    return {};
}

} // namespace

int FindModelDataFileIn(std::span<const ModelRow> table, const std::string& model,
                        const std::vector<std::string>& listing, std::string* listedName) {
    size_t i = 0;
    const std::string wanted = ScanForModel(table, model, i);
    int result = 0;
    const std::string* found = nullptr;
    // Every listed name is compared; an exact spelling wins over one in other letter case.
    for (const std::string& name : listing) {
        if (wanted.empty() || !EqualIgnoringAsciiCase(name, wanted)) {
            continue;
        }
        result = static_cast<int>(i) + 1;
        if (found == nullptr || (name == wanted && *found != wanted)) {
            found = &name;
        }
    }
    if (listedName != nullptr) {
        *listedName = found != nullptr ? *found : std::string();
    }
    return result;
}

int FindModelDataFile(const std::string& model, const std::vector<std::string>& listing,
                      std::string* listedName) {
    return FindModelDataFileIn(kModelTable, model, listing, listedName);
}

std::string ModelDataFileName(const std::string& model) {
    size_t i = 0;
    return ScanForModel(kModelTable, model, i);
}

std::vector<std::string> ModelDataFileNames() {
    std::vector<std::string> names;
    for (const ModelRow& row : kModelTable) {
        std::string name = FieldText(row.fileName, sizeof row.fileName);
        // Comparing with the last name alone is enough while equal names are adjacent. The end row
        // has an empty name and is skipped.
        if (!name.empty() && (names.empty() || names.back() != name)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<std::string> ModelCodesOf(const std::string& fileName) {
    std::vector<std::string> codes;
    for (const ModelRow& row : kModelTable) {
        if (row.code[0] != '\0' && FieldText(row.fileName, sizeof row.fileName) == fileName) {
            codes.push_back(FieldText(row.code, sizeof row.code));
        }
    }
    return codes;
}

} // namespace qvz
