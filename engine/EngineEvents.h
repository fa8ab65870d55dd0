/*
 * These numbers drive the installer's state machine: handlers post event ids to the main window,
 * OnCommand dispatches each to its handler, and that handler posts the next or sends a request and
 * waits. A wait kind ties a request to the one reply that may end its wait.
 */
#pragma once

#include <cstdint>

namespace qvz {

// Engine events: WM_COMMAND ids posted to the main window.
enum : uint32_t {
    EV_START = 10301,
    EV_BEGIN = 10130,
    EV_REQUEST_MODEL = 10104,
    EV_MIDI_DATA = 33006,
    EV_MIDI_ERROR = 33007,
    EV_MODEL_NAME = 10108,
    EV_OPEN_DATA_FILE = 10128,
    EV_SCRIPT_BEGIN = 10129,
    EV_ALL_BAR_INIT = 10148,
    EV_ALL_BAR_POS = 10149,
    EV_SCRIPT_STEP = 10102,
    EV_SCRIPT_END = 10155,
    EV_ACK_MODE_ON = 10139,
    EV_ACK_MODE_OFF = 10107,
    EV_ACK_DEVICE = 10140,
    EV_ACK_BAUD_UP = 10133,
    EV_ACK_BAUD_RESET = 10154,
    EV_ACK_BLOCK_HEADER = 10300,
    EV_ACK_PACKET = 10137,
    EV_ACK_WRITE_BLOCK = 10134,
    EV_BLOCK_SUM = 10135,
    EV_AREA_DATA = 10181,
    EV_BLOCK_BEGIN = 10144,
    EV_SEND_PACKET = 10145,
    EV_RESEND_PACKET = 10170,
    EV_WRITE_BLOCK = 10146,
    EV_BLOCK_CHECK = 10153,
    EV_AREA_READ = 10180,
    EV_AREA_COMPARE = 10182,
    EV_AREA_SAME = 10178,
    EV_AREA_DIFFERS = 10183,
    EV_DATA_BAR_INIT = 10151,
    EV_DATA_BAR_STEP = 10169,
    EV_BARS_RESET = 10156,
    EV_WAIT_TICK = 10121,
    EV_TIMED_OUT = 10165,
    EV_RECONNECT = 10176,
};

// The reply awaited; one wait at a time.
enum WaitKind : uint8_t {
    WAIT_MODEL = 1,
    WAIT_MODE_ON = 2,
    WAIT_BAUD_UP = 3,
    WAIT_DEVICE = 4,
    WAIT_BLOCK_HEADER = 5,
    WAIT_PACKET = 6,
    WAIT_WRITE_BLOCK = 7,
    WAIT_BLOCK_SUM = 8,
    WAIT_MODE_OFF = 9,
    WAIT_BAUD_RESET = 10,
    // No reply handler accepts this kind and OnWaitTick does not count it down, so it ends only
    // when another wait starts or StopWait runs.
    WAIT_FINAL = 11,
    WAIT_AREA_READ = 13,
    // Must stay outside WAIT_MODEL..WAIT_AREA_READ, the range in which OnWaitTick treats a wait as
    // running.
    WAIT_NONE = 14,
};

// Window timers of the installer dialog.
enum : uint32_t {
    TIMER_WAIT = 1,
    TIMER_START = 2,
    TIMER_RECONNECT = 3,
};

// Wait budgets count these ticks: 10 ticks last about 5 seconds.
inline constexpr uint32_t kWaitTickMs = 500;
inline constexpr uint32_t kStartDelayMs = 1500;
inline constexpr uint32_t kCancelledStartDelayMs = 10;
inline constexpr uint32_t kReconnectDelayMs = 10000;

} // namespace qvz
