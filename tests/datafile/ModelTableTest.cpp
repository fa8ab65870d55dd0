/*
 * Checks the table that leads from a model code to its data file: the shape of the built-in rows,
 * the lookup against a file listing, and the scan's limit on a table made up here. A lookup gives
 * the row number counted from 1 and the file name as the listing spells it, or 0 and an empty name
 * on a miss. The row of zeros ends the scan, so the lookup relies on the shape tested first.
 */
#include "datafile/ModelTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace qvz {
namespace {

TEST(ModelTable, RowsFormNineGroupsAndEndWithTheZeroRow) {
    const ModelRow& end = kModelTable[kModelRowCount - 1];
    const ModelRow zero{};
    EXPECT_EQ(std::memcmp(&end, &zero, sizeof zero), 0);

    std::vector<int> groupSizes;
    std::set<std::string> codes;
    std::string previousFile;
    for (int i = 0; i + 1 < kModelRowCount; ++i) {
        const ModelRow& row = kModelTable[i];
        EXPECT_EQ(strnlen(row.code, sizeof row.code), 4u) << i;
        EXPECT_TRUE(codes.insert(row.code).second) << "code twice: " << row.code;
        const std::string file = row.fileName;
        EXPECT_EQ(file.substr(file.size() - 4), ".qvz");
        // Neighbours alone are compared, so rows of one file must stay together: a row set apart
        // would open another group. The empty previousFile makes row 0 open the first group before
        // back() is used.
        if (file == previousFile) {
            ++groupSizes.back();
        } else {
            groupSizes.push_back(1);
        }
        previousFile = file;
    }
    // The sizes add up to 20 rows, which is why NV90 in the last one is row 20 below.
    EXPECT_EQ(groupSizes, (std::vector<int>{2, 2, 3, 3, 6, 1, 1, 1, 1}));
    EXPECT_EQ(ModelDataFileNames().size(), 9u);
}

struct LookupCase {
    const char* what;
    std::string model;
    std::vector<std::string> listing;
    int row;
    std::string listedName;
};

TEST(ModelTable, LookupMatchesCodesExactlyAndFileNamesIgnoringCase) {
    const std::vector<LookupCase> cases = {
        {"first row", "NV10", {"NV1X.qvz"}, 1, "NV1X.qvz"},
        {"second code of the group", "NV11", {"NV1X.qvz"}, 2, "NV1X.qvz"},
        {"last row", "NV90", {"NV5X.qvz", "NV90.qvz"}, 20, "NV90.qvz"},
        {"code in small letters", "nv10", {"NV1X.qvz"}, 0, ""},
        {"trailing blank", "NV10 ", {"NV1X.qvz"}, 0, ""},
        {"prefix of a code", "NV1", {"NV1X.qvz"}, 0, ""},
        {"empty name", "", {"NV1X.qvz"}, 0, ""},
        {"code not in the table", "XY99", {"NV1X.qvz"}, 0, ""},
        {"file missing", "NV20", {"NV1X.qvz", "NV3X.qvz"}, 0, ""},
        {"empty listing", "NV10", {}, 0, ""},
        {"file in other case", "NV55", {"a.qvz", "nv5x.QVZ"}, 16, "nv5x.QVZ"},
        {"exact spelling wins", "NV10", {"nv1x.qvz", "NV1X.qvz", "Nv1x.qvz"}, 1, "NV1X.qvz"},
    };
    for (const LookupCase& c : cases) {
        // A miss has to replace this with an empty name, not leave it.
        std::string listed = "stale";
        EXPECT_EQ(FindModelDataFile(c.model, c.listing, &listed), c.row) << c.what;
        EXPECT_EQ(listed, c.listedName) << c.what;
    }
}

TEST(ModelTable, ScanExaminesAtMostOneHundredAndOneRows) {
    // A table without its end row: index 100 is still examined, index 101 never.
    std::vector<ModelRow> table(110);
    for (size_t i = 0; i < table.size(); ++i) {
        // For i = 5, "1005" loses its first digit and gives M005 and F005.qvz; the copies of 5 and
        // 9 bytes include the closing NUL.
        const std::string number = std::to_string(1000 + i).substr(1); // three digits
        std::memcpy(table[i].code, ("M" + number).c_str(), 5);
        std::memcpy(table[i].fileName, ("F" + number + ".qvz").c_str(), 9);
    }
    const std::vector<std::string> listing = {"F100.qvz", "F101.qvz"};
    std::string listed;
    EXPECT_EQ(FindModelDataFileIn(table, "M100", listing, &listed), 101);
    EXPECT_EQ(listed, "F100.qvz");
    EXPECT_EQ(FindModelDataFileIn(table, "M101", listing, &listed), 0);

    // The end row stops the scan before any later row.
    table[3] = ModelRow{};
    // With index 3 still filled this would find row 6, as its file is listed. The null pointer
    // asks for no name.
    EXPECT_EQ(FindModelDataFileIn(table, "M005", {"F005.qvz"}, nullptr), 0);
}

} // namespace
} // namespace qvz
