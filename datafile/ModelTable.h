#pragma once

#include <span>
#include <string>
#include <vector>

namespace qvz {

// One row of the built-in model table: zero-terminated, zero-padded text fields.
struct ModelRow {
    char code[10];
    char fileName[256];
    char tag[32];
};

inline constexpr int kModelRowCount = 21; // 20 models and the all-zero end row
// Rows past this index are never examined, whatever the table holds.
inline constexpr int kModelScanLimit = 101;

extern const ModelRow kModelTable[kModelRowCount];

// The row number (from 1) whose code is `model` byte for byte, when a file of that row's name
// is in `listing` (compared ignoring ASCII letter case); 0 otherwise. `listedName`, when not
// null, receives the name as listed: the spelling of the file that was actually found.
int FindModelDataFile(const std::string& model, const std::vector<std::string>& listing,
                      std::string* listedName = nullptr);

// The same lookup over any table, for tables other than the built-in one.
int FindModelDataFileIn(std::span<const ModelRow> table, const std::string& model,
                        const std::vector<std::string>& listing, std::string* listedName);

// The data file name of the row whose code is `model` byte for byte; empty when the code is
// in no row.
std::string ModelDataFileName(const std::string& model);

// The data file names of the table, once each, in table order.
std::vector<std::string> ModelDataFileNames();

// The codes of every row that names `fileName` (exact spelling), in table order.
std::vector<std::string> ModelCodesOf(const std::string& fileName);

} // namespace qvz
