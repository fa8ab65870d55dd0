#include "datafile/ScriptWalk.h"

#include "text/EscapedText.h"
#include "text/HexNumbers.h"

namespace qvz {

namespace {
constexpr size_t kShownTokenBytes = 40;
constexpr size_t kListedLines = 8;
} // namespace

std::string Quoted(std::string_view token) {
    const bool cut = token.size() > kShownTokenBytes;
    return "\"" + EscapeText(token.substr(0, kShownTokenBytes)) + (cut ? "..." : "") + "\"";
}

std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

uint32_t ScriptWalk::LineOf(size_t pos) {
    while (m_countedTo < pos && m_countedTo < m_script.size()) {
        const size_t lineEnd = LineEndLength(m_script, m_countedTo);
        m_countedLine += lineEnd != 0 ? 1 : 0;
        m_countedTo += lineEnd != 0 ? lineEnd : 1;
    }
    return m_countedLine;
}

int ScriptWalk::Token(std::string& token, const char* what) {
    const uint32_t at = m_pos;
    const int result = ReadScriptToken(m_script, m_pos, token);
    if (m_lineEnded && !m_crossingReported && !(result == TOKEN_END && token.empty())) {
        m_crossingReported = true;
        Add("arguments", Command() + " has fewer arguments on its line than it reads: its " + what +
                             " is taken from line " + std::to_string(LineOf(at)) + ", " +
                             Quoted(token) + ", which then does not run as written");
    }
    m_lineEnded = m_lineEnded || result == TOKEN_EOL;
    return result;
}

int ScriptWalk::Hex(uint32_t& value, const char* what) {
    std::string token;
    const int result = Token(token, what);
    value = ParseHex(TrimArgument(token));
    return result;
}

bool ScriptWalk::Missing(int result, const char* what) {
    if (result == TOKEN_BARE_LF) {
        BareLf();
        return true;
    }
    if (result == TOKEN_END) {
        Stop(std::string("its ") + what + " runs to the script's end, with no line end after it");
        return true;
    }
    return false;
}

void ScriptWalk::BareLf() {
    if (m_firstBareLf == 0) {
        m_firstBareLf = m_line;
        Add("script-error", "the line ends with LF alone (no CR before it): the installer "
                            "stops here with \"Script Error.\"");
    } else if (m_moreBareLf.empty() || m_moreBareLf.back() != m_line) {
        m_moreBareLf.push_back(m_line);
    }
}

void ScriptWalk::Run() {
    for (;;) {
        const uint32_t start = m_pos;
        const int n = ReadScriptLine(m_script, m_pos, m_scanner);
        if (n < 0) {
            break;
        }
        if (n == 0) {
            m_restPending = false; // its line end is behind it
            continue;
        }
        m_line = LineOf(start);
        m_keyword = kKeywordNone;
        std::string first;
        const int r = ReadScriptToken(m_script, m_pos, first);
        const bool rest = m_restPending;
        m_restPending = false;
        if (r == TOKEN_BARE_LF) {
            BareLf();
            continue;
        }
        const int k = FindKeyword(first);
        if (rest && k != kKeywordNone) {
            Add("runs-as-command", Quoted(first) + " after the arguments of " + m_restOf +
                                       " is carried out as a command of its own");
        } else if (rest && !m_restQuiet) {
            Add("ignored", Quoted(first) + " after the arguments of " + m_restOf +
                               " is read as a line of its own, and ignored");
        }
        m_restQuiet = m_restQuiet || rest;
        m_inRest = rest;
        m_keyword = k;
        m_lineEnded = r == TOKEN_EOL;
        m_crossingReported = false;
        if (Step(k, first, r) == TOKEN_COMMA) {
            if (!rest) {
                m_restOf = k == kKeywordNone ? Quoted(first) : Command();
                m_restQuiet = k == kKeywordNone;
            }
            m_restPending = true;
        }
    }
    Finish();
}

int ScriptWalk::Step(int keyword, const std::string& first, int firstResult) {
    switch (keyword) {
    case KW_KEYWORD:
        return Keyword();
    case KW_MODEL_NAME:
        return ModelName();
    case KW_SET_UPDATE_DEVICE:
        return SetDevice();
    case KW_OPEN_DATA_FILE:
        return OpenDataFile();
    case KW_UPDATE_DEVICE:
        return UpdateDevice();
    case KW_UPDATE_BLOCK:
        return UpdateBlock();
    case KW_UPDATE_AREA:
        return UpdateArea();
    case KW_AREA_CHECK:
        return AreaCheck();
    case KW_IF:
        if (m_ifLine != 0) {
            Add("if-block", "IF inside the IF of line " + std::to_string(m_ifLine) +
                                ": IF blocks do not nest, the first ENDIF ends both");
        }
        m_ifLine = m_line;
        m_ifCompared = false;
        return firstResult;
    case KW_ENDIF:
        if (m_ifLine == 0) {
            Add("if-block", "ENDIF without an IF before it: it has no effect");
        } else if (!m_ifCompared) {
            Add("if-block", "no AREA_CHECK between the IF of line " + std::to_string(m_ifLine) +
                                " and this ENDIF: the IF stays pending, and a later AREA_CHECK "
                                "that finds equal bytes skips up to the next ENDIF");
        }
        m_ifLine = 0;
        return firstResult;
    case kKeywordNone: {
        std::string hint;
        if (const int trimmed = FindKeyword(TrimArgument(first)); trimmed != kKeywordNone) {
            hint = " (the blanks around " + std::string(KeywordName(trimmed)) +
                   " keep it from being the command)";
        }
        if (!m_inRest) {
            Add("ignored", Quoted(first) + " is no command: the installer ignores it" + hint);
        }
        return firstResult;
    }
    default: // SET_UPDATE_MODE_ON, SET_UPDATE_MODE_OFF, UP_BAUDRATE, RESET_BAUDRATE
        return firstResult;
    }
}

bool ScriptWalk::Arguments(std::initializer_list<Argument> arguments, int& result) {
    for (const auto& [value, what] : arguments) {
        result = Hex(*value, what);
        if (Missing(result, what)) {
            return false;
        }
    }
    return true;
}

bool ScriptWalk::InRange(uint32_t slotNo) {
    if (!IsSlotNumber(slotNo)) {
        Stop("slot " + HexNumber(slotNo) + " is past the last slot, " + HexNumber(kSlotCount - 1));
        return false;
    }
    return true;
}

void ScriptWalk::OffsetPastSlot(uint32_t offset, uint32_t slotNo, uint32_t size) {
    Stop("offset " + HexNumber(offset) + " is at or past the end of slot " + HexNumber(slotNo) +
         "'s " + std::to_string(size) + " bytes");
}

void ScriptWalk::Finish() {
    if (m_ifLine != 0) {
        m_findings.push_back(
            {m_ifLine, "if-block",
             "IF without an ENDIF after it: when its compare finds equal bytes, every line to "
             "the script's end is skipped"});
    }
    if (!m_moreBareLf.empty()) {
        std::string lines;
        for (size_t i = 0; i < m_moreBareLf.size() && i < kListedLines; ++i) {
            lines += (i == 0 ? "" : ", ") + std::to_string(m_moreBareLf[i]);
        }
        if (m_moreBareLf.size() > kListedLines) {
            lines += ", ...";
        }
        m_findings.push_back({m_moreBareLf.front(), "line-ends",
                              std::to_string(m_moreBareLf.size()) + " more line" +
                                  (m_moreBareLf.size() == 1 ? " ends" : "s end") +
                                  " with LF alone (" + lines + ")"});
    }
}

} // namespace qvz
