// The install log's quoting of what comes from outside (entry and data file names from the data
// file, model codes from the instrument, box texts) on arbitrary bytes: no control byte
// survives, so no text can split a line of the log or forge one; the quotes cannot end early;
// and the escapes give the text back exactly, so that two names never look the same. Every
// outside text reaches the log through this quoting. The input is one text.
#include "fuzz/EscapeCheck.h"
#include "fuzz/FuzzSeeds.h"
#include "log/InstallLog.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Quoting {
    std::string (*quote)(std::string_view text);
    // C1 controls, bidirectional controls, line separators and bytes of no UTF-8 escaped too.
    bool c1AndBidi;
};

// The quoting under test: the one line to change when the log's quoting changes.
constexpr Quoting kQuoting{&qvz::LogQuoted, true};

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckQuoted(std::string_view text) {
    const std::string quoted = kQuoting.quote(text);
    Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    const std::string_view inner(quoted.data() + 1, quoted.size() - 2);
    Check(!qvz::fuzz::HoldsControls(inner, kQuoting.c1AndBidi));
    // A quote inside stands behind an odd run of backslashes: it cannot end the text.
    size_t backslashes = 0;
    for (char c : inner) {
        Check(c != '"' || backslashes % 2 == 1);
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    Check(backslashes % 2 == 0); // nor can the closing quote be taken for an escaped one
    std::string back;
    Check(qvz::fuzz::Unescape(inner, back));
    Check(back == text);
}

} // namespace

// Names and texts as they come, and the controls a log reader or a terminal would obey.
qvz::fuzz::Seeds qvz::fuzz::MakeSeeds() {
    qvz::fuzz::Seeds seeds;
    for (const std::string& text : {
             std::string("Main.BIN"),
             std::string("NV10"),
             std::string("Make sure the instrument and \r\ncomputer are properly \r\nconnected."),
             std::string("a\"b\\c\\\"d\t\x1B[2J\x7F\0end", 19),
             std::string("\xE3\x82\xA4\xE3\x83\xB3 \xC2\x9B \x9B \xE2\x80\xAE \xE2\x80\xA8 \xC3"),
             std::string("\\x41 \\u202E \\"),
         }) {
        seeds.emplace_back(text.begin(), text.end());
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckQuoted(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
