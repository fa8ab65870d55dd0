#pragma once

#include <string>
#include <string_view>

namespace qvz {

// The character set the terminal's locale writes in, and the installer's UTF-8 texts in it.
// Used by the user-interface thread only.
class TerminalCodeset {
public:
    // From LC_ALL, LC_CTYPE and LANG as the C library ranks them: the locale's own codeset
    // where the locale is installed, else the ".codeset" part of its name; ASCII
    // ("ANSI_X3.4-1968") for C, POSIX and a name without one.
    static std::string FromEnvironment();

    explicit TerminalCodeset(std::string name);
    ~TerminalCodeset();
    TerminalCodeset(const TerminalCodeset&) = delete;
    TerminalCodeset& operator=(const TerminalCodeset&) = delete;

    const std::string& Name() const { return m_name; }
    bool IsUtf8() const { return m_utf8; }
    // Whether every character of the text can be written in it.
    bool CanShow(std::string_view utf8);
    // The text in this codeset; a character it lacks (or a byte of no UTF-8) as '?'.
    std::string Convert(std::string_view utf8);

private:
    // Converts; false when a character had to be replaced.
    bool Run(std::string_view utf8, std::string& out);

    std::string m_name;
    bool m_utf8;
    void* m_iconv; // iconv_t, or null when there is no conversion to it
};

} // namespace qvz
