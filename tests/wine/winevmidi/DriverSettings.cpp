/*
 * Fills a DriverSettings from named text values that the caller's lookup supplies. Each value is
 * checked or converted on its own, in a fixed order, and a name the lookup has no value for leaves
 * its field alone. The first malformed value ends the read, so fields handled before it keep their
 * new values and later ones are not looked at.
 */
#include "tests/wine/winevmidi/DriverSettings.h"

#include <charconv>
#include <string_view>

namespace qvz::vmidi {

namespace {

// The whole text has to be decimal digits: from_chars takes no sign, space or prefix for an
// unsigned type, and stopping early, as at the x of "5x", leaves `end` short of the text's end.
// Overflow is reported through `ec`. `value` is written only on success, so a refused text leaves
// the caller's default in place.
bool ParseUnsigned(std::string_view text, uint32_t max, uint32_t& value) {
    uint32_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

// Only a peer on this machine's loopback address is ever contacted.
bool ParsePeer(std::string_view text, uint16_t& port) {
    constexpr std::string_view kHost = "127.0.0.1:";
    // On a text shorter than the prefix, substr yields what there is and the comparison fails, so
    // the later substr never starts past the end.
    if (text.substr(0, kHost.size()) != kHost) {
        return false;
    }
    uint32_t value = 0;
    // Port 0 is refused because a peerPort of 0 already selects the built-in instrument.
    if (!ParseUnsigned(text.substr(kHost.size()), 65535, value) || value == 0) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

bool ReadSettings(const EnvLookup& lookup, DriverSettings& settings, std::string& error) {
    auto fail = [&](const char* name) {
        error = std::string("bad value of ") + name;
        return false;
    };
    if (auto v = lookup("QVZ_VMIDI_MODEL")) {
        if (v->empty() || v->size() > 104) {
            return fail("QVZ_VMIDI_MODEL");
        }
        settings.model = *v;
    }
    // Stored unparsed, so a bad plan is not noticed here; it comes out when the instrument is
    // made.
    if (auto v = lookup("QVZ_VMIDI_FAULTS")) {
        settings.faults = *v;
    }
    if (auto v = lookup("QVZ_VMIDI_KEYWORD")) {
        settings.keyword = *v;
    }
    if (auto v = lookup("QVZ_VMIDI_REPLY_MS")) {
        if (!ParseUnsigned(*v, 60000, settings.replyDelayMs)) {
            return fail("QVZ_VMIDI_REPLY_MS");
        }
    }
    if (auto v = lookup("QVZ_VMIDI_SEND_US_PER_BYTE")) {
        if (!ParseUnsigned(*v, 100000, settings.sendMicrosPerByte)) {
            return fail("QVZ_VMIDI_SEND_US_PER_BYTE");
        }
    }
    if (auto v = lookup("QVZ_VMIDI_PORTS")) {
        if (*v == "both" || *v == "in" || *v == "out" || *v == "none") {
            settings.inPresent = *v == "both" || *v == "in";
            settings.outPresent = *v == "both" || *v == "out";
        } else {
            return fail("QVZ_VMIDI_PORTS");
        }
    }
    if (auto v = lookup("QVZ_VMIDI_DUMP")) {
        settings.dumpPath = *v;
    }
    if (auto v = lookup("QVZ_VMIDI_LOG")) {
        settings.logPath = *v;
    }
    if (auto v = lookup("QVZ_VMIDI_SEED")) {
        // Parsed apart from ParseUnsigned, which stops at 32 bits. A seed of 0 is valid and
        // differs from an unset one.
        uint64_t seed = 0;
        const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), seed);
        if (v->empty() || ec != std::errc() || end != v->data() + v->size()) {
            return fail("QVZ_VMIDI_SEED");
        }
        settings.seed = seed;
    }
    if (auto v = lookup("QVZ_VMIDI_HABITS")) {
        // Parsed into a local, so refused text leaves settings.habits untouched.
        DriverHabits habits;
        std::string why;
        if (!ParseHabits(*v, habits, why)) {
            error = "bad value of QVZ_VMIDI_HABITS: " + why;
            return false;
        }
        settings.habits = habits;
    }
    if (auto v = lookup("QVZ_VMIDI_CLOSE_NOTICE_MS")) {
        if (!ParseUnsigned(*v, 60000, settings.closeNoticeDelayMs)) {
            return fail("QVZ_VMIDI_CLOSE_NOTICE_MS");
        }
    }
    if (auto v = lookup("QVZ_VMIDI_PEER")) {
        if (!ParsePeer(*v, settings.peerPort)) {
            return fail("QVZ_VMIDI_PEER");
        }
    }
    return true;
}

} // namespace qvz::vmidi
