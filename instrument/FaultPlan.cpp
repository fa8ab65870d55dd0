#include "instrument/FaultPlan.h"

#include <cstdio>

namespace qvz {

namespace {
struct ActionInfo {
    FaultAction action;
    std::string_view name;
};

constexpr ActionInfo kActions[] = {
    {FaultAction::Drop, "drop"},     {FaultAction::Status, "status"},
    {FaultAction::Resend, "resend"}, {FaultAction::Corrupt, "corrupt"},
    {FaultAction::Delay, "delay"},   {FaultAction::Split, "split"},
    {FaultAction::Merge, "merge"},   {FaultAction::Unplug, "unplug"},
    {FaultAction::Replug, "replug"},
};

std::string_view ActionName(FaultAction action) {
    for (const ActionInfo& info : kActions) {
        if (info.action == action) {
            return info.name;
        }
    }
    return "?";
}

// Strips blanks and tabs at both ends only. The result is a view into the caller's text, and text
// of nothing but blanks becomes empty.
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

// Accepts digits only, with no sign or blank, and leaves `value` alone on failure.
bool ParseDecimal(std::string_view text, uint32_t& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    // Ten digits reach at most 9999999999, which 64 bits hold, so the range can be checked once
    // after the loop: 4294967295 passes and 4294967296 is refused.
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

bool ParseHexByte(std::string_view text, uint8_t& value) {
    if (text.size() != 2) {
        return false;
    }
    unsigned result = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return false;
        }
        result = result * 16 + digit;
    }
    value = static_cast<uint8_t>(result);
    return true;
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
    const std::string what(info->name);
    switch (info->action) {
    case FaultAction::Drop:
    case FaultAction::Merge:
        if (hasArgument) {
            return what + " takes no value";
        }
        return {};
    case FaultAction::Status: {
        uint8_t status = 0;
        if (!ParseHexByte(argument, status)) {
            return "status needs two hexadecimal digits, as status=00";
        }
        rule.value = status;
        return {};
    }
    case FaultAction::Corrupt: {
        const size_t caret = argument.find('^');
        if (!hasArgument || caret == std::string_view::npos ||
            !ParseDecimal(argument.substr(0, caret), rule.value) ||
            !ParseHexByte(argument.substr(caret + 1), rule.mask)) {
            return "corrupt needs a decimal position and two hexadecimal digits, as corrupt=7^01";
        }
        return {};
    }
    case FaultAction::Resend:
    case FaultAction::Split:
        if (!ParseDecimal(argument, rule.value) || rule.value == 0) {
            return what + " needs a decimal number from 1, as " + what + "=2";
        }
        if (info->action == FaultAction::Resend && rule.kind != RequestKind::Packet) {
            return "resend aims at packet requests only";
        }
        return {};
    case FaultAction::Delay:
    case FaultAction::Unplug:
    case FaultAction::Replug:
        if (!ParseDecimal(argument, rule.value)) {
            return what + " needs a decimal number of milliseconds, as " + what + "=50";
        }
        return {};
    }
    return "unknown action";
}

std::string ParseRule(std::string_view text, FaultRule& rule) {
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
            parsed.rules.push_back(rule);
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

std::string FormatFaultPlan(const FaultPlan& plan) {
    std::string text;
    for (const FaultRule& rule : plan.rules) {
        if (!text.empty()) {
            text += ',';
        }
        text += RequestKindName(rule.kind);
        text += '#';
        text += rule.nth == 0 ? std::string("*") : std::to_string(rule.nth);
        text += ':';
        text += ActionName(rule.action);
        char hex[3];
        switch (rule.action) {
        case FaultAction::Drop:
        case FaultAction::Merge:
            break;
        case FaultAction::Status:
            std::snprintf(hex, sizeof hex, "%02X", rule.value & 0xFF);
            text += '=';
            text += hex;
            break;
        case FaultAction::Corrupt:
            std::snprintf(hex, sizeof hex, "%02X", rule.mask);
            text += '=' + std::to_string(rule.value) + '^' + hex;
            break;
        default:
            text += '=' + std::to_string(rule.value);
            break;
        }
    }
    return text;
}

} // namespace qvz
