/*
 * Translates the numeric messages of a user-mode MIDI driver into calls on the port model.
 * DispatchDriverMessage settles init, exit and open itself, then hands the rest to the input or
 * output switch, since each direction has its own numbers. Nothing here calls a client or takes a
 * lock: what must follow a call is gathered in `fx`, which DriverHost carries out after releasing
 * the lock it holds around the dispatch.
 */
#include "tests/wine/winevmidi/DriverDispatch.h"
#include "midi/InstrumentPortNames.h"

#include "tests/wine/winevmidi/DriverMessages.h"

#include <algorithm>

namespace qvz::vmidi {

namespace {

MidiHeader* HeaderOf(uintptr_t param1) {
    return reinterpret_cast<MidiHeader*>(param1);
}

// Clamps instead of truncating: where uintptr_t has 64 bits, a size of 0x100000010 becomes
// 0xFFFFFFFF, while a plain cast would make it a believable 0x10.
uint32_t SizeOf(uintptr_t param2) {
    return static_cast<uint32_t>(std::min<uintptr_t>(param2, UINT32_MAX));
}

MmResult Open(CPortModel& ports, bool input, uint32_t deviceId, uintptr_t user, uintptr_t desc,
              uintptr_t flags, Effects& fx) {
    std::string name;
    // The name itself is not used; the lookup only proves the device id, so a bad id is reported
    // ahead of a null pointer.
    if ((input ? ports.InName(deviceId, name) : ports.OutName(deviceId, name)) != kMmNoError) {
        return kMmBadDeviceId;
    }
    if (user == 0 || desc == 0) {
        return kMmInvalParam;
    }
    const auto& open = *reinterpret_cast<const OpenDesc*>(desc);
    // The callback type sits in the upper half of the flags: 0x00030000 gives kind 3.
    const CallbackTarget target{open.dwCallback, CallbackKindOf(static_cast<uint32_t>(flags)),
                                open.hMidi, open.dwInstance};
    uintptr_t handle = 0;
    const MmResult result = input ? ports.InOpen(deviceId, target, handle, fx)
                                  : ports.OutOpen(deviceId, target, handle, fx);
    // Written on success only, so a refused open leaves the caller's handle slot as it was.
    if (result == kMmNoError) {
        *reinterpret_cast<uintptr_t*>(user) = handle;
    }
    return result;
}

MmResult InMessage(CPortModel& ports, uint32_t message, uintptr_t user, uintptr_t param1,
                   uintptr_t param2, uint64_t nowMs, bool insideCallback, Effects& fx) {
    switch (message) {
    // The answer is a device count, not an error code, though both travel as MmResult.
    case kMidmGetNumDevs:
        return ports.InCount();
    case kMidmClose:
        return ports.InClose(user, nowMs, fx);
    case kMidmPrepare:
        return ports.InPrepare(user, HeaderOf(param1), SizeOf(param2));
    case kMidmUnprepare:
        return ports.InUnprepare(user, HeaderOf(param1), SizeOf(param2));
    case kMidmAddBuffer:
        // The one input message whose answer may depend on being inside a callback.
        return ports.InAddBuffer(user, HeaderOf(param1), SizeOf(param2), insideCallback);
    case kMidmStart:
        return ports.InStart(user, nowMs, fx);
    case kMidmStop:
        return ports.InStop(user, fx);
    case kMidmReset:
        return ports.InReset(user, fx);
    default:
        return kMmNotSupported;
    }
}

MmResult OutMessage(CPortModel& ports, uint32_t message, uintptr_t user, uintptr_t param1,
                    uintptr_t param2, uint64_t nowMs, Effects& fx) {
    switch (message) {
    case kModmGetNumDevs:
        return ports.OutCount();
    case kModmClose:
        return ports.OutClose(user, fx);
    case kModmPrepare:
        return ports.OutPrepare(user, HeaderOf(param1), SizeOf(param2));
    case kModmUnprepare:
        return ports.OutUnprepare(user, HeaderOf(param1), SizeOf(param2));
    case kModmData: // short messages mean nothing to the instrument
        return ports.OutShortMsg(user);
    case kModmLongData:
        return ports.OutLongMsg(user, HeaderOf(param1), SizeOf(param2), nowMs, fx);
    case kModmReset:
        return ports.OutReset(user, fx);
    default:
        return kMmNotSupported;
    }
}

} // namespace

std::unique_ptr<CPortModel> MakeDriverPorts(const DriverSettings& settings, HabitDice* habits) {
    PortSetup setup;
    setup.sendMicrosPerByte = settings.sendMicrosPerByte;
    setup.peerSees = PeerSees::OnceGone;
    setup.closeNoticeDelayMs = settings.closeNoticeDelayMs;
    setup.releaseOnRefusedClose = true;
    setup.keepLog = true;
    setup.habits = habits;
    auto ports = std::make_unique<CPortModel>(setup);
    // A port that is not present is still added, with its presence passed as a flag.
    ports->AddInPort(kInPortName, settings.inPresent);
    ports->AddOutPort(kOutPortName, 0, settings.outPresent);
    return ports;
}

MmResult DispatchDriverMessage(CPortModel& ports, bool input, uint32_t deviceId, uint32_t message,
                               uintptr_t user, uintptr_t param1, uintptr_t param2, uint64_t nowMs,
                               bool insideCallback, Effects& fx) {
    if (message == kDrvmInit || message == kDrvmExit) {
        return kMmNoError;
    }
    // Handled before the switches because `user` is here an address to write to, not a handle. An
    // output open (3) sent to the input side does not match 55 and ends as kMmNotSupported.
    if (message == (input ? kMidmOpen : kModmOpen)) {
        return Open(ports, input, deviceId, user, param1, param2, fx);
    }
    return input ? InMessage(ports, message, user, param1, param2, nowMs, insideCallback, fx)
                 : OutMessage(ports, message, user, param1, param2, nowMs, fx);
}

} // namespace qvz::vmidi
