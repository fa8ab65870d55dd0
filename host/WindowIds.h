#pragma once

#include <cstdint>

namespace qvz {

// Window message numbers the portable code posts and receives. They carry the Win32 values so
// that the Win32 host passes them through unchanged.
inline constexpr uint32_t kMsgClose = 0x0010;
inline constexpr uint32_t kMsgCommand = 0x0111;
inline constexpr uint32_t kMsgTimer = 0x0113;
inline constexpr uint32_t kMsgDeviceChange = 0x0219;

// Device-change event type for "the device list changed".
inline constexpr uint32_t kDbtDevNodesChanged = 0x0007;

// Dialog commands and control ids of the installer window.
inline constexpr int kIdOk = 1;     // the Close button
inline constexpr int kIdCancel = 2; // hidden; closing the window
inline constexpr int kIdAllBar = 1004;
inline constexpr int kIdDataBar = 1005;
inline constexpr int kIdStatus = 1007;

// The window timer that runs while a reply is awaited (the engine's TIMER_WAIT): a host may
// show how long a wait has lasted.
inline constexpr uint32_t kReplyWaitTimer = 1;

} // namespace qvz
