// A small WinMM client for the driver under Wine: lists the MIDI devices, opens both named
// ports, asks the instrument for its model and prints the reply, then checks the port rules
// the installer relies on. Exit status 0 when every check held.

#include "host/win32/WinApi.h"
#include "midi/InstrumentPortNames.h"

#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The last buffers stay queued after a reply that fits in one, so the later reset has two left to
// hand back.
constexpr int kBuffers = 3;
constexpr DWORD kBufferBytes = 4096;
constexpr DWORD kWaitMs = 3000;

// State shared between the callback and main, reached through the instance pointer given to
// midiInOpen. The counters are atomic because data arrives on the driver's thread. The object must
// outlive each open that carries its address.
struct Input {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> longData{0};
    std::atomic<int> recorded{0}; // bytes in the buffers returned so far
    std::atomic<MIDIHDR*> lastHeader{nullptr};
    // An auto-reset event, at first not signalled: one successful wait consumes the signal.
    HANDLE replyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A plain field, unlike the counters: the callback writes it before SetEvent, and main reads
    // it after the wait succeeds, so the event orders the two accesses.
    DWORD callbackThread = 0;
};

int g_failures = 0;

// A failed check is counted and the run goes on, so one run reports the later results too; main
// turns the count into the exit status.
void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) {
        ++g_failures;
    }
}

// Runs inside midiInOpen and midiInClose for the open and close notices, and on the driver's
// thread for data. It therefore just records what happened and leaves printing to main.
void CALLBACK OnInput(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto& in = *reinterpret_cast<Input*>(instance);
    switch (message) {
    case MIM_OPEN:
        ++in.opens;
        break;
    case MIM_CLOSE:
        ++in.closes;
        break;
    case MIM_LONGDATA: {
        auto* header = reinterpret_cast<MIDIHDR*>(param1);
        ++in.longData;
        in.lastHeader = header;
        // A buffer handed back empty, as the reset does with unused ones, still counts in longData
        // but must not pass for a reply or replace callbackThread.
        if (header->dwBytesRecorded > 0) {
            in.recorded += static_cast<int>(header->dwBytesRecorded);
            in.callbackThread = GetCurrentThreadId();
            SetEvent(in.replyEvent);
        }
        break;
    }
    default:
        break;
    }
}

// Takes the first device whose name matches exactly, including case. Device numbers start at 0, so
// -1 is what marks a missing port.
int FindIn(const char* name) {
    for (UINT i = 0; i < midiInGetNumDevs(); ++i) {
        MIDIINCAPSA caps{};
        if (midiInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strcmp(caps.szPname, name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int FindOut(const char* name) {
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPSA caps{};
        if (midiOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strcmp(caps.szPname, name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ListDevices() {
    for (UINT i = 0; i < midiInGetNumDevs(); ++i) {
        MIDIINCAPSA caps{};
        midiInGetDevCapsA(i, &caps, sizeof caps);
        std::printf("in %u: %s\n", i, caps.szPname);
    }
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPSA caps{};
        midiOutGetDevCapsA(i, &caps, sizeof caps);
        std::printf("out %u: %s\n", i, caps.szPname);
    }
}

} // namespace

int main() {
    ListDevices();
    const int inId = FindIn(qvz::kInPortName);
    const int outId = FindOut(qvz::kOutPortName);
    if (inId < 0 || outId < 0) {
        std::printf("ports not found\n");
        return 2;
    }

    Input in;
    HMIDIIN hin = nullptr;
    Check(midiInOpen(&hin, inId, reinterpret_cast<DWORD_PTR>(OnInput),
                     reinterpret_cast<DWORD_PTR>(&in),
                     CALLBACK_FUNCTION | MIDI_IO_STATUS) == MMSYSERR_NOERROR,
          "input opens");
    Check(in.opens == 1, "MIM_OPEN came inside midiInOpen");
    HMIDIIN second = nullptr;
    Check(midiInOpen(&second, inId, reinterpret_cast<DWORD_PTR>(OnInput),
                     reinterpret_cast<DWORD_PTR>(&in),
                     CALLBACK_FUNCTION | MIDI_IO_STATUS) == MMSYSERR_ALLOCATED,
          "a second open of the input answers MMSYSERR_ALLOCATED");

    static char data[kBuffers][kBufferBytes];
    static MIDIHDR headers[kBuffers];
    for (int i = 0; i < kBuffers; ++i) {
        headers[i] = MIDIHDR{};
        headers[i].lpData = data[i];
        headers[i].dwBufferLength = kBufferBytes;
        midiInPrepareHeader(hin, &headers[i], sizeof(MIDIHDR));
        Check((headers[i].dwFlags & MHDR_PREPARED) != 0, "input header prepared");
        Check(midiInAddBuffer(hin, &headers[i], sizeof(MIDIHDR)) == MMSYSERR_NOERROR,
              "input buffer queued");
    }
    MIDIHDR shortHeader{};
    shortHeader.lpData = data[0];
    shortHeader.dwBufferLength = kBufferBytes;
    Check(midiInPrepareHeader(hin, &shortHeader, 64) != MMSYSERR_NOERROR,
          "a 64-byte header size is refused on 64-bit");
    midiInStart(hin);

    HMIDIOUT hout = nullptr;
    Check(midiOutOpen(&hout, outId, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR, "output opens");
    static char request[] = {'\xF0', '\x7D', '\x50', '\x03', '\x00', '\x00', '\x02', '\xF7'};
    MIDIHDR out{};
    out.lpData = request;
    out.dwBufferLength = sizeof request;
    midiOutPrepareHeader(hout, &out, sizeof(MIDIHDR));
    Check(midiOutLongMsg(hout, &out, sizeof(MIDIHDR)) == MMSYSERR_NOERROR, "model request sent");

    const bool replied = WaitForSingleObject(in.replyEvent, kWaitMs) == WAIT_OBJECT_0;
    Check(replied, "a reply came back");
    if (replied) {
        MIDIHDR* h = in.lastHeader;
        std::printf("reply:");
        for (DWORD i = 0; i < h->dwBytesRecorded; ++i) {
            std::printf(" %02X", static_cast<unsigned char>(h->lpData[i]));
        }
        std::printf("\n");
        if (h->dwBytesRecorded > 8) {
            std::printf("model: %.*s\n", static_cast<int>(h->dwBytesRecorded - 8), h->lpData + 7);
        }
        Check((h->dwFlags & MHDR_DONE) != 0, "the returned buffer is done");
        Check(in.callbackThread != GetCurrentThreadId(), "data came on the driver's thread");
    }
    Check((out.dwFlags & MHDR_DONE) != 0, "the output buffer is done");

    const int before = in.longData;
    Check(midiInReset(hin) == MMSYSERR_NOERROR, "input reset");
    Check(in.longData == before + (replied ? kBuffers - 1 : kBuffers),
          "the reset returned every queued buffer inside the call");
    for (int i = 0; i < kBuffers; ++i) {
        Check(midiInUnprepareHeader(hin, &headers[i], sizeof(MIDIHDR)) == MMSYSERR_NOERROR,
              "input header unprepared");
    }
    Check(midiInClose(hin) == MMSYSERR_NOERROR && in.closes == 1,
          "input closes with MIM_CLOSE inside the call");
    midiOutReset(hout);
    midiOutUnprepareHeader(hout, &out, sizeof(MIDIHDR));
    Check(midiOutClose(hout) == MMSYSERR_NOERROR, "output closes");

    Check(midiInOpen(&hin, inId, reinterpret_cast<DWORD_PTR>(OnInput),
                     reinterpret_cast<DWORD_PTR>(&in),
                     CALLBACK_FUNCTION | MIDI_IO_STATUS) == MMSYSERR_NOERROR,
          "the input opens again after its close");
    midiInClose(hin);

    std::printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
