// The terminal's character set: the installer's UTF-8 texts written in it, and English in
// place of Japanese where it has none.
#include "host/terminal/TerminalCodeset.h"
#include "host/WindowIds.h"
#include "host/terminal/TerminalHost.h"
#include "testing/doubles/LoggingDialog.h"
#include "tests/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace qvz {
namespace {

const std::string kJapanese = "機器"; // EUC-JP B5 A1 B4 EF

TEST(TerminalCodeset, WritesTheTextsInTheTerminalsCharacterSet) {
    TerminalCodeset eucJp("EUC-JP");
    EXPECT_FALSE(eucJp.IsUtf8());
    EXPECT_TRUE(eucJp.CanShow(kJapanese));
    EXPECT_EQ(eucJp.Convert("OK " + kJapanese), "OK \xB5\xA1\xB4\xEF");

    TerminalCodeset ascii("ANSI_X3.4-1968");
    EXPECT_FALSE(ascii.CanShow(kJapanese));
    EXPECT_TRUE(ascii.CanShow("Time Out."));
    EXPECT_EQ(ascii.Convert("a" + kJapanese + "b"), "a??b");
    EXPECT_EQ(ascii.Convert("\xFF"), "?"); // no UTF-8

    TerminalCodeset utf8("utf8");
    EXPECT_TRUE(utf8.IsUtf8());
    EXPECT_EQ(utf8.Convert(kJapanese), kJapanese);
    TerminalCodeset unknown("NO-SUCH-CODESET");
    EXPECT_EQ(unknown.Convert("a" + kJapanese), "a??"); // no conversion: ASCII, each other '?'
}

// The locale's variables, each set or unset for one case, and put back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~LocaleEnvironment() {
        for (size_t i = 0; i < 3; ++i) {
            Set(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
        }
    }
    void Set(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::optional<std::string>> m_saved;
};

TEST(TerminalCodeset, ComesFromTheLocaleAsTheCLibraryRanksIt) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* codeset;
    };
    // Locales of these names need not be installed: their names still say the codeset.
    const Case cases[] = {
        {nullptr, nullptr, "C", "ANSI_X3.4-1968"},
        {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
        {nullptr, nullptr, "xx_QQ.eucJP", "eucJP"},
        {nullptr, "xx_QQ.SJIS@mod", "xx_QQ.UTF-8", "SJIS"},
        {"xx_QQ.ISO-8859-1", "xx_QQ.SJIS", "xx_QQ.UTF-8", "ISO-8859-1"},
        {nullptr, nullptr, "xx_QQ", "ANSI_X3.4-1968"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        LocaleEnvironment environment;
        environment.Set("LC_ALL", c.lcAll);
        environment.Set("LC_CTYPE", c.lcCtype);
        environment.Set("LANG", c.lang);
        EXPECT_EQ(TerminalCodeset::FromEnvironment(), c.codeset);
    }
}

TerminalHostConfig JapaneseOn(const char* codeset, std::ostream& out, int inputFd) {
    TerminalHostConfig config;
    config.inputFd = inputFd;
    config.inputIsTerminal = false;
    config.output = &out;
    config.ansi = false;
    config.catchInterrupt = false;
    config.languageId = 1041;
    config.codeset = codeset;
    return config;
}

// Japanese goes out converted where the terminal has it; where it has none the installer's
// texts are English, and the host says why.
TEST(TerminalCodeset, JapaneseIsConvertedOrGivesWayToEnglish) {
    test::InputPipe input;
    input.CloseWriter();
    std::ostringstream euc;
    TerminalHost eucHost(JapaneseOn("EUC-JP", euc, input.ReadFd()));
    EXPECT_EQ(eucHost.SystemLanguageId(), 1041);
    LoggingDialog dialog(eucHost);
    dialog.onInit = [&] {
        eucHost.MessageBox(kJapanese, BoxIcon::Information, BoxButtons::Ok);
        eucHost.SetControlText(kIdStatus, kJapanese);
        eucHost.EndDialog(0);
    };
    eucHost.RunModal(dialog);
    EXPECT_NE(euc.str().find("| (i) \xB5\xA1\xB4\xEF\n"), std::string::npos) << euc.str();
    EXPECT_EQ(euc.str().find(kJapanese), std::string::npos);

    std::ostringstream ascii;
    TerminalHost asciiHost(JapaneseOn("ANSI_X3.4-1968", ascii, input.ReadFd()));
    EXPECT_EQ(asciiHost.SystemLanguageId(), 1033);
    LoggingDialog quiet(asciiHost);
    quiet.onInit = [&] { asciiHost.EndDialog(0); };
    asciiHost.RunModal(quiet);
    EXPECT_EQ(ascii.str().rfind("The terminal's character set (ANSI_X3.4-1968) has no "
                                "Japanese: the texts are in English.\n",
                                0),
              0u)
        << ascii.str();
}

} // namespace
} // namespace qvz
