#include "host/terminal/TerminalCodeset.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace qvz {

namespace {

constexpr const char* kAscii = "ANSI_X3.4-1968";

bool IsUtf8Name(const std::string& name) {
    std::string plain;
    for (const char c : name) {
        if (c != '-' && c != '_') {
            plain += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    return plain == "UTF8";
}

iconv_t Handle(void* handle) {
    return static_cast<iconv_t>(handle);
}

// The bytes of the UTF-8 character that starts `text` (1 for a byte of no UTF-8).
size_t CharBytes(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(n, text.size());
}

} // namespace

std::string TerminalCodeset::FromEnvironment() {
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        std::string name = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
        return name.empty() ? kAscii : name;
    }
    // Not installed here; the terminal still writes what the name says.
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    const size_t dot = locale.find('.');
    if (dot == std::string::npos) {
        return kAscii;
    }
    const std::string codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
    return codeset.empty() ? kAscii : codeset;
}

TerminalCodeset::TerminalCodeset(std::string name)
    : m_name(std::move(name)), m_utf8(IsUtf8Name(m_name)), m_iconv(nullptr) {
    if (!m_utf8) {
        const iconv_t handle = iconv_open(m_name.c_str(), "UTF-8");
        m_iconv = handle == reinterpret_cast<iconv_t>(-1) ? nullptr : handle;
    }
}

TerminalCodeset::~TerminalCodeset() {
    if (m_iconv != nullptr) {
        iconv_close(Handle(m_iconv));
    }
}

bool TerminalCodeset::Run(std::string_view utf8, std::string& out) {
    out.clear();
    if (m_utf8) {
        out.assign(utf8);
        return true;
    }
    bool whole = true;
    if (m_iconv == nullptr) { // no conversion known: ASCII, the rest as '?'
        for (size_t i = 0; i < utf8.size();) {
            const size_t n = CharBytes(utf8.substr(i));
            const bool ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
            out += ascii ? utf8[i] : '?';
            whole = whole && ascii;
            i += n;
        }
        return whole;
    }
    iconv(Handle(m_iconv), nullptr, nullptr, nullptr, nullptr); // the initial shift state
    std::string buffer(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char* to = buffer.data();
        size_t toLeft = buffer.size();
        const size_t result = iconv(Handle(m_iconv), &in, &inLeft, &to, &toLeft);
        out.append(buffer.data(), buffer.size() - toLeft);
        if (result != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // A character the codeset lacks, or bytes of no UTF-8: one '?' for the character.
        whole = false;
        const size_t n = CharBytes(std::string_view(in, inLeft));
        in += n;
        inLeft -= n;
        out += '?';
    }
    char* to = buffer.data();
    size_t toLeft = buffer.size();
    iconv(Handle(m_iconv), nullptr, nullptr, &to, &toLeft); // back to the initial state
    out.append(buffer.data(), buffer.size() - toLeft);
    return whole;
}

bool TerminalCodeset::CanShow(std::string_view utf8) {
    std::string out;
    return Run(utf8, out);
}

std::string TerminalCodeset::Convert(std::string_view utf8) {
    std::string out;
    Run(utf8, out);
    return out;
}

} // namespace qvz
