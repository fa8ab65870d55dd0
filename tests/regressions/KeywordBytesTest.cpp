// Found by fuzz_script: a KEYWORD text with a byte above 7F went into the Update mode on
// request as it was, so the installer sent a message that is no SysEx message (an F7 in it
// ends it early, a byte from 80 on cuts it).
#include "RegressionRig.h"

#include <gtest/gtest.h>

namespace qvz::test {
namespace {

TEST(KeywordBytes, AByteAbove7FIsAScriptErrorAndNothingIsSent) {
    for (const char* bad : {"\x80", "\xC9", "\xF7", "\xFF"}) {
        const std::string script =
            std::string("KEYWORD,\"NV") + bad + "X-UPDATE\"\r\nSET_UPDATE_MODE_ON\r\n";
        const RegressionRun run = RunInstall(
            "keyword", [](RequestKind, uint32_t, std::vector<uint8_t>&) {}, script);
        EXPECT_EQ(std::string(EndingName(run.ending.ending)), "script-error")
            << static_cast<int>(static_cast<uint8_t>(*bad));
        for (const SimEvent& e : run.transcript) {
            if (e.kind == SimEventKind::Send) {
                EXPECT_NE(ClassifyRequest(e.bytes.data(), e.bytes.size()), RequestKind::ModeOn);
            }
        }
    }
}

} // namespace
} // namespace qvz::test
