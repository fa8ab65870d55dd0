/*
 * Drives LineInput through a pipe to check how partial reads, both line ends, overlong lines and
 * the end of input turn into lines.
 */
#include "host/terminal/PromptInput.h"
#include "tests/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace qvz {
namespace {

TEST(LineInputTest, SplitsLinesAcrossReadsAndCutsOverlongOnes) {
    test::InputPipe pipe;
    LineInput input(pipe.ReadFd());

    pipe.Write("fir");
    input.ReadAvailable();
    EXPECT_FALSE(input.TakeLine()) << "no line end yet";

    pipe.Write("st\r\n" + std::string(LineInput::kMaxLineBytes + 100, 'x') + "\nlast");
    pipe.CloseWriter();
    // One read need not bring everything, so reading goes on until the closed writer shows as the
    // end.
    while (!input.Ended()) {
        input.ReadAvailable();
    }

    EXPECT_EQ(input.TakeLine(), "first");
    // The 100 bytes over the limit are dropped, not handed out as another line.
    EXPECT_EQ(input.TakeLine(), std::string(LineInput::kMaxLineBytes, 'x'));
    EXPECT_EQ(input.TakeLine(), "last") << "the unfinished rest at the end of input";
    EXPECT_FALSE(input.TakeLine());
    EXPECT_TRUE(input.Exhausted());
}

} // namespace
} // namespace qvz
