#include "testing/peer/LineProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace qvz {
namespace {

// A line's wait is one deadline from the moment the line is asked for: a peer that keeps
// sending a byte now and then never stretches it, nor does one that sends nothing.
TEST(LineProcess, ALineMustBeWholeWithinTheLineTimeoutHoweverItsBytesCome) {
    struct Case {
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {"while :; do printf x; sleep 0.05; done", "the peer did not finish a line within 300 ms"},
        {"read line; sleep 600", "the peer sent no line within 300 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        LineProcess peer(300);
        std::string error;
        ASSERT_TRUE(peer.Start(c.command, error)) << error;
        std::string line;
        EXPECT_FALSE(peer.ReadLine(line, error));
        EXPECT_EQ(error, c.error);
        peer.Quit(false);
    }
}

} // namespace
} // namespace qvz
