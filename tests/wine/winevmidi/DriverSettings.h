#pragma once

#include "midi/virtual/DriverHabits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qvz::vmidi {

// The driver's settings, from environment variables (the program under test has none of its
// own). Unset variables keep the defaults.
//   QVZ_VMIDI_MODEL             model code the instrument reports
//   QVZ_VMIDI_FAULTS            fault plan text of the instrument
//   QVZ_VMIDI_KEYWORD           the only keyword that enters update mode (any when unset)
//   QVZ_VMIDI_REPLY_MS          delay of every reply after its request has left
//   QVZ_VMIDI_SEND_US_PER_BYTE  time an output byte takes to leave (0: at once)
//   QVZ_VMIDI_PORTS             which ports exist: both, in, out, none
//   QVZ_VMIDI_DUMP              file the instrument's memory and the counts go to at close
//   QVZ_VMIDI_LOG               file of the driver's events, one line each
//   QVZ_VMIDI_PEER              127.0.0.1:PORT: an external peer over the bridge instead
//   QVZ_VMIDI_SEED              N: the driver's habits and the cable's faults drawn from N
//   QVZ_VMIDI_HABITS            the driver's habits as qvz-faultsim prints them
//                               (seed=N,reply=MS,...), in place of the seed's; the instrument
//                               answers after their reply delay
//   QVZ_VMIDI_CLOSE_NOTICE_MS   the input's close notice comes this long after the close
//                               has returned, from the driver's thread (0: inside the close)
struct DriverSettings {
    std::string model = "NV10";
    std::string faults;
    std::string keyword;
    uint32_t replyDelayMs = 4;
    uint32_t sendMicrosPerByte = 0;
    bool inPresent = true;
    bool outPresent = true;
    std::string dumpPath;
    std::string logPath;
    uint16_t peerPort = 0; // 0: the built-in instrument
    std::optional<uint64_t> seed;
    std::optional<DriverHabits> habits;
    uint32_t closeNoticeDelayMs = 0;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// False, with `error` naming the variable, when a value is malformed; `settings` then holds
// what was read so far.
bool ReadSettings(const EnvLookup& lookup, DriverSettings& settings, std::string& error);

} // namespace qvz::vmidi
