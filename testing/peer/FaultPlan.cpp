#include "testing/peer/FaultPlan.h"

#include "protocol/HexText.h"
#include "text/HexNumbers.h"

namespace qvz {

namespace {

// How an action's argument is written.
enum class Form : uint8_t {
    None,      // drop, merge
    Hex2,      // status=HH
    Count,     // resend=K: from 1
    XorAt,     // corrupt=P^HH, request-corrupt=P^HH
    Ms,        // delay=MS and the other times
    Cuts,      // split=P[/P...][@MS]
    Bytes,     // extend=HEX, before=HEX, after=HEX
    MaybeMs,   // duplicate[=MS]
    ByteAt,    // insert=HH@P
    MsAndWord, // short-*=MS^HEX
};

struct ActionInfo {
    FaultAction action;
    std::string_view name;
    Form form;
    bool atStart; // may be aimed at the start of the run
};

constexpr ActionInfo kActions[] = {
    {FaultAction::Drop, "drop", Form::None, false},
    {FaultAction::Status, "status", Form::Hex2, false},
    {FaultAction::Resend, "resend", Form::Count, false},
    {FaultAction::Corrupt, "corrupt", Form::XorAt, false},
    {FaultAction::Delay, "delay", Form::Ms, false},
    {FaultAction::Split, "split", Form::Cuts, false},
    {FaultAction::Merge, "merge", Form::None, false},
    {FaultAction::Unplug, "unplug", Form::Ms, true},
    {FaultAction::Replug, "replug", Form::Ms, true},
    {FaultAction::Extend, "extend", Form::Bytes, false},
    {FaultAction::Duplicate, "duplicate", Form::MaybeMs, false},
    {FaultAction::Insert, "insert", Form::ByteAt, false},
    {FaultAction::Before, "before", Form::Bytes, false},
    {FaultAction::After, "after", Form::Bytes, false},
    {FaultAction::RequestCorrupt, "request-corrupt", Form::XorAt, false},
    {FaultAction::DeviceChange, "device-change", Form::Ms, true},
    {FaultAction::ShortData, "short-data", Form::MsAndWord, true},
    {FaultAction::ShortError, "short-error", Form::MsAndWord, true},
    {FaultAction::ShortMore, "short-more", Form::MsAndWord, true},
};

const ActionInfo* InfoOf(FaultAction action) {
    for (const ActionInfo& info : kActions) {
        if (info.action == action) {
            return &info;
        }
    }
    return nullptr;
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseDecimal(std::string_view text, uint32_t& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

// One to `maxDigits` hexadecimal digits.
bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t& value) {
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    uint32_t result = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return false;
        }
        result = result << 4 | static_cast<uint32_t>(digit);
    }
    value = result;
    return true;
}

bool ParseHexByte(std::string_view text, uint8_t& value) {
    uint32_t result = 0;
    if (text.size() != 2 || !ParseHexNumber(text, 2, result)) {
        return false;
    }
    value = static_cast<uint8_t>(result);
    return true;
}

bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        if (!ParseHexByte(text.substr(i, 2), byte)) {
            return false;
        }
        bytes.push_back(byte);
    }
    return true;
}

// "P[/P...][@MS]" with every P from 1 and in ascending order.
bool ParseCuts(std::string_view text, FaultRule& rule) {
    const size_t at = text.find('@');
    if (at != std::string_view::npos && !ParseDecimal(text.substr(at + 1), rule.stepMs)) {
        return false;
    }
    std::string_view list = text.substr(0, at);
    std::vector<uint32_t> cuts;
    while (true) {
        const size_t slash = list.find('/');
        uint32_t cut = 0;
        if (!ParseDecimal(list.substr(0, slash), cut) || cut == 0 ||
            (!cuts.empty() && cut <= cuts.back())) {
            return false;
        }
        cuts.push_back(cut);
        if (slash == std::string_view::npos) {
            break;
        }
        list = list.substr(slash + 1);
    }
    rule.value = cuts.front();
    rule.cuts.assign(cuts.begin() + 1, cuts.end());
    return true;
}

// Reads the argument of `info` into `rule`; returns the reason when it is wrong.
std::string ParseArgument(const ActionInfo& info, bool hasArgument, std::string_view argument,
                          FaultRule& rule) {
    const std::string what(info.name);
    switch (info.form) {
    case Form::None:
        return hasArgument ? what + " takes no value" : std::string();
    case Form::Hex2: {
        uint8_t status = 0;
        if (!ParseHexByte(argument, status)) {
            return what + " needs two hexadecimal digits, as " + what + "=00";
        }
        rule.value = status;
        return {};
    }
    case Form::Count:
        if (!ParseDecimal(argument, rule.value) || rule.value == 0) {
            return what + " needs a decimal number from 1, as " + what + "=2";
        }
        if (info.action == FaultAction::Resend && rule.kind != RequestKind::Packet) {
            return "resend aims at packet requests only";
        }
        return {};
    case Form::XorAt: {
        const size_t caret = argument.find('^');
        if (caret == std::string_view::npos ||
            !ParseDecimal(argument.substr(0, caret), rule.value) ||
            !ParseHexByte(argument.substr(caret + 1), rule.mask)) {
            return what + " needs a decimal position and two hexadecimal digits, as " + what +
                   "=7^01";
        }
        return {};
    }
    case Form::Ms:
        if (!ParseDecimal(argument, rule.value)) {
            return what + " needs a decimal number of milliseconds, as " + what + "=50";
        }
        return {};
    case Form::Cuts:
        if (!ParseCuts(argument, rule)) {
            return what + " needs a decimal number from 1, as " + what +
                   "=2, or rising positions and a time, as " + what + "=2/9@5";
        }
        return {};
    case Form::Bytes:
        if (!ParseHexBytes(argument, rule.bytes)) {
            return what + " needs pairs of hexadecimal digits, as " + what + "=F8";
        }
        return {};
    case Form::MaybeMs:
        if (hasArgument && (!ParseDecimal(argument, rule.value) || rule.value == 0)) {
            return what + " takes no value, or milliseconds from 1, as " + what + "=500";
        }
        return {};
    case Form::ByteAt: {
        const size_t at = argument.find('@');
        if (at == std::string_view::npos || !ParseHexByte(argument.substr(0, at), rule.mask) ||
            !ParseDecimal(argument.substr(at + 1), rule.value)) {
            return what + " needs two hexadecimal digits and a decimal position, as " + what +
                   "=F8@3";
        }
        return {};
    }
    case Form::MsAndWord: {
        const size_t caret = argument.find('^');
        if (caret == std::string_view::npos ||
            !ParseDecimal(argument.substr(0, caret), rule.value) ||
            !ParseHexNumber(argument.substr(caret + 1), 8, rule.word)) {
            return what + " needs milliseconds and up to 8 hexadecimal digits, as " + what +
                   "=20^007F90";
        }
        return {};
    }
    }
    return "unknown action";
}

// Reads ACTION (with its argument) into `rule`; returns the reason when it is wrong.
std::string ParseAction(std::string_view text, FaultRule& rule) {
    const size_t eq = text.find('=');
    const std::string_view name = text.substr(0, eq);
    const bool hasArgument = eq != std::string_view::npos;
    const std::string_view argument = hasArgument ? text.substr(eq + 1) : std::string_view{};

    const ActionInfo* info = nullptr;
    for (const ActionInfo& candidate : kActions) {
        if (candidate.name == name) {
            info = &candidate;
        }
    }
    if (!info) {
        return "unknown action \"" + std::string(name) + "\"";
    }
    rule.action = info->action;
    if (rule.atStart && !info->atStart) {
        return "at the start only unplug, replug, device-change and short-* apply";
    }
    return ParseArgument(*info, hasArgument, argument, rule);
}

std::string ParseRule(std::string_view text, FaultRule& rule) {
    constexpr std::string_view kStart = "start:";
    if (text.substr(0, kStart.size()) == kStart) {
        rule.atStart = true;
        return ParseAction(text.substr(kStart.size()), rule);
    }
    const size_t hash = text.find('#');
    const size_t colon = text.find(':');
    if (hash == std::string_view::npos || colon == std::string_view::npos || colon < hash) {
        return "a rule is KIND#N:ACTION or KIND#*:ACTION";
    }
    const std::string_view kind = text.substr(0, hash);
    if (!ParseRequestKind(kind, rule.kind)) {
        return "unknown request kind \"" + std::string(kind) + "\"";
    }
    const std::string_view which = text.substr(hash + 1, colon - hash - 1);
    if (which == "*") {
        rule.nth = 0;
    } else if (!ParseDecimal(which, rule.nth) || rule.nth == 0) {
        return "after '#' comes a request number from 1, or *";
    }
    return ParseAction(text.substr(colon + 1), rule);
}

} // namespace

bool ParseFaultPlan(std::string_view text, FaultPlan& plan, std::string& error) {
    FaultPlan parsed;
    if (!Trim(text).empty()) {
        size_t start = 0;
        while (true) {
            const size_t comma = text.find(',', start);
            const std::string_view ruleText = Trim(
                text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
            FaultRule rule;
            const std::string reason = ruleText.empty() ? "empty rule" : ParseRule(ruleText, rule);
            if (!reason.empty()) {
                error = "fault rule " + std::to_string(parsed.rules.size() + 1) + " \"" +
                        std::string(ruleText) + "\": " + reason;
                return false;
            }
            parsed.rules.push_back(std::move(rule));
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    plan = std::move(parsed);
    error.clear();
    return true;
}

std::string FormatFaultRule(const FaultRule& rule) {
    const ActionInfo* info = InfoOf(rule.action);
    if (info == nullptr) {
        return {};
    }
    std::string text;
    if (rule.atStart) {
        text = "start:";
    } else {
        text = std::string(RequestKindName(rule.kind)) + '#' +
               (rule.nth == 0 ? std::string("*") : std::to_string(rule.nth)) + ':';
    }
    text += info->name;
    const std::string value = std::to_string(rule.value);
    switch (info->form) {
    case Form::None:
        break;
    case Form::Hex2:
        text += '=' + HexNumber(rule.value & 0xFF, 2);
        break;
    case Form::XorAt:
        text += '=' + value + '^' + HexNumber(rule.mask, 2);
        break;
    case Form::Count:
    case Form::Ms:
        text += '=' + value;
        break;
    case Form::Cuts:
        text += '=' + value;
        for (const uint32_t cut : rule.cuts) {
            text += '/' + std::to_string(cut);
        }
        if (rule.stepMs != 0) {
            text += '@' + std::to_string(rule.stepMs);
        }
        break;
    case Form::Bytes:
        text += '=';
        for (const uint8_t byte : rule.bytes) {
            text += HexNumber(byte, 2);
        }
        break;
    case Form::MaybeMs:
        if (rule.value != 0) {
            text += '=' + value;
        }
        break;
    case Form::ByteAt:
        text += '=' + HexNumber(rule.mask, 2) + '@' + value;
        break;
    case Form::MsAndWord:
        text += '=' + value + '^' + HexNumber(rule.word, 6);
        break;
    }
    return text;
}

std::string FormatFaultPlan(const FaultPlan& plan) {
    std::string text;
    for (const FaultRule& rule : plan.rules) {
        if (!text.empty()) {
            text += ',';
        }
        text += FormatFaultRule(rule);
    }
    return text;
}

} // namespace qvz
