// The image size limit at its edge without a 4 GiB file: the nothrow array allocation is
// replaced for this program so that a request for a whole image of a gigabyte or more is noted
// and refused, and the file behind it is a length with no bytes.
#include "app/InstallerDlg.h"
#include "testing/doubles/NoMidi.h"
#include "testing/doubles/RecordingHost.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace {
constexpr std::size_t kHugeBytes = std::size_t{1} << 30;
std::vector<std::size_t> g_hugeRequests;
} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size >= kHugeBytes) {
        g_hugeRequests.push_back(size);
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace qvz {
namespace {

// 2^32 - 1 bytes still fit the 32-bit sizes and offsets: such a file is read (here its image
// cannot be had); from 2^32 on it is refused before any memory is asked for.
TEST(LoaderSizeLimit, TheLargestFileOfThirtyTwoBitSizeIsNotRefusedAsTooLarge) {
    struct Case {
        uint64_t length;
        std::vector<std::size_t> requests;
    };
    const Case cases[] = {
        {0xFFFFFFFFull, {0xFFFFFFFFu}},
        {0x100000000ull, {}},
        {0x1FFFFFFFFull, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        RecordingHost host;
        NoMidi midi;
        CInstallerDlg dlg{host, midi};
        host.files["NV1X.qvz"] = {{}, "", "", c.length};
        g_hugeRequests.clear();
        dlg.m_modelName = "NV10";
        dlg.OnOpenDataFile();
        EXPECT_EQ(g_hugeRequests, c.requests);
        EXPECT_EQ(host.Shown(),
                  (std::vector<std::string>{"status: Data File Open.",
                                            "box: Memory is insufficient.", "status: "}));
        EXPECT_EQ(host.Posted(), std::vector<uint32_t>{kMsgClose});
    }
}

} // namespace
} // namespace qvz
