#pragma once

#include "midi/MidiServices.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace qvz {

// The MIDI services of the real Windows multimedia layer.
class CWinMmServices : public IMidiServices {
public:
    CWinMmServices() = default;
    ~CWinMmServices() override;

    CWinMmServices(const CWinMmServices&) = delete;
    CWinMmServices& operator=(const CWinMmServices&) = delete;

    uint32_t InGetNumDevs() override;
    MmResult InGetDevCaps(uint32_t deviceId, MidiInCaps* caps) override;
    MmResult InOpen(MidiInHandle* handle, uint32_t deviceId, MidiInProc callback,
                    uintptr_t instance) override;
    MmResult InStart(MidiInHandle handle) override;
    MmResult InStop(MidiInHandle handle) override;
    MmResult InReset(MidiInHandle handle) override;
    MmResult InClose(MidiInHandle handle) override;
    MmResult InPrepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult InUnprepareHeader(MidiInHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult InAddBuffer(MidiInHandle handle, MidiHeader* header, uint32_t size) override;
    uint32_t OutGetNumDevs() override;
    MmResult OutGetDevCaps(uint32_t deviceId, MidiOutCaps* caps) override;
    MmResult OutOpen(MidiOutHandle* handle, uint32_t deviceId) override;
    MmResult OutPrepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult OutUnprepareHeader(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult OutLongMsg(MidiOutHandle handle, MidiHeader* header, uint32_t size) override;
    MmResult OutReset(MidiOutHandle handle) override;
    MmResult OutClose(MidiOutHandle handle) override;
    uint32_t TimeGetTime() override;
    std::string InErrorText(MmResult result) override;
    std::string OutErrorText(MmResult result) override;
    // WinMM allows a callback only a few calls; midiInAddBuffer is not among them.
    bool CallbackMayAddBuffer() const override { return false; }

    // What the platform's callback needs to reach ours. Lives from the open until its close
    // notice has gone through, which a driver may post after midiInClose has returned; for
    // good when the notice never comes.
    struct InTarget {
        MidiInProc callback = nullptr;
        uintptr_t instance = 0;
        // Set by the callback as its last touch of the record, once the close notice has
        // gone through it: from then on the record may go.
        std::atomic<bool> closeNoticed{false};
    };

private:
    void ForgetNoticed();

    // Touched only by open and close, which run on the user-interface thread.
    std::map<MidiInHandle, std::unique_ptr<InTarget>> m_targets;
    std::vector<std::unique_ptr<InTarget>> m_closing; // closed, the notice perhaps still to come
};

} // namespace qvz
