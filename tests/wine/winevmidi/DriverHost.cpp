#include "tests/wine/winevmidi/DriverHost.h"

#include "midi/virtual/DriverHabits.h"
#include "midi/virtual/PortModel.h"
#include "tests/wine/winevmidi/DriverDispatch.h"
#include "tests/wine/winevmidi/DriverFiles.h"
#include "tests/wine/winevmidi/DriverMessages.h"
#include "tests/wine/winevmidi/DriverSettings.h"
#include "tests/wine/winevmidi/PeerFactory.h"
#include "tests/wine/winevmidi/SeededInstrument.h"
#include "tests/wine/winevmidi/WinInclude.h"

#include <dbt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

// Exported by winmm; calls a client's callback the way its open flags ask for.
extern "C" __declspec(dllimport) BOOL WINAPI
    DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message, DWORD_PTR user,
                   DWORD_PTR param1, DWORD_PTR param2);

namespace qvz::vmidi {

namespace {

// MidiHeader and OpenDesc are our own declarations of WinMM structures. A field at another
// position would touch the wrong memory, so a mismatch stops the build.
static_assert(sizeof(MidiHeader) == sizeof(MIDIHDR));
static_assert(offsetof(MidiHeader, dwFlags) == offsetof(MIDIHDR, dwFlags));
static_assert(offsetof(MidiHeader, dwBytesRecorded) == offsetof(MIDIHDR, dwBytesRecorded));
static_assert(offsetof(OpenDesc, hMidi) == offsetof(MIDIOPENDESC, hMidi));
static_assert(offsetof(OpenDesc, dwCallback) == offsetof(MIDIOPENDESC, dwCallback));
static_assert(offsetof(OpenDesc, dwInstance) == offsetof(MIDIOPENDESC, dwInstance));

constexpr DWORD kCloseWaitMs = 2000;  // longest wait for a callback in flight at a close
constexpr DWORD kWorkerStopMs = 1000; // longest wait for the worker at DRV_FREE
constexpr uint32_t kMostWorkers = 3;

constexpr int kOutPort = 0;

// Callbacks this driver is making on the current thread: the program may not add buffers
// from inside one, as the strictest platform refuses it.
thread_local int t_callbackDepth = 0;

struct Driver {
    CRITICAL_SECTION lock;
    // The peer is called one at a time and never under `lock`: the bridge peer is another
    // process.
    CRITICAL_SECTION peerLock;
    CONDITION_VARIABLE wake; // the worker: something new is due, or quit
    CONDITION_VARIABLE idle; // a closer: the worker's callbacks are done
    DriverSettings settings;
    bool settingsOk = false;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<IPeer> peer;
    std::unique_ptr<CPortModel> ports;
    std::unique_ptr<HabitDice> habits; // a seeded run's
    // The callback threads; with habits, they take turns, one at a time.
    uint32_t workerCount = 1;
    HANDLE workers[kMostWorkers] = {};
    DWORD workerIds[kMostWorkers] = {};
    // Index of the worker that may deliver next. Without habits it stays 0, the index of the only
    // worker.
    uint32_t turn = 0;
    bool dumped = false; // the ports all closed once and their dump was written
    bool quit = false;
    int inFlight = 0; // worker deliveries being carried out without the lock
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
};

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
// Null until CreateDriver is done, which the shutdown functions take as nothing to do.
Driver* g_driver = nullptr;

// Milliseconds since the driver was created. Multiplying before dividing keeps the fractions of a
// second: 25,000,000 ticks at 10,000,000 per second give 2500, not 2000.
uint64_t NowMs(const Driver& d) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>((now.QuadPart - d.start.QuadPart) * 1000 / d.frequency.QuadPart);
}

std::string Env(const char* name, bool& present) {
    char small[512];
    // An empty variable and a missing one both give length 0; only the last error, cleared
    // beforehand, tells them apart.
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableA(name, small, sizeof small);
    present = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (n < sizeof small) {
        return std::string(small, n);
    }
    // When the value does not fit, n is the size needed with the terminator: 512 characters give n
    // = 513, and the second call returns 512. A value that grew in between comes back empty.
    std::string big(n, '\0');
    const DWORD m = GetEnvironmentVariableA(name, big.data(), n);
    big.resize(m < n ? m : 0);
    return big;
}

// What the shell does after a call, besides the ports' own effects.
struct Outcome {
    Effects fx;
    std::string counts; // the dump's counts, when the ports' effects say they all closed
};

std::string PeerState(Driver& d) {
    EnterCriticalSection(&d.peerLock);
    std::string state = d.peer->StateText();
    LeaveCriticalSection(&d.peerLock);
    return state;
}

// The peer's answer to a message that has left; what it brings about joins the steps.
void AskPeer(Driver& d, const PortStep& step, std::vector<PortStep>& steps, bool& wake) {
    std::vector<PeerAction> actions;
    EnterCriticalSection(&d.peerLock);
    const bool ok = d.peer->OnMessage(step.bytes.data(), step.bytes.size(), step.atMs, actions);
    LeaveCriticalSection(&d.peerLock);
    Effects more;
    EnterCriticalSection(&d.lock);
    d.ports->PeerAnswered(step.outPort, step.atMs, ok, actions, more);
    LeaveCriticalSection(&d.lock);
    d.log->Write(NowMs(d), more.log);
    steps.insert(steps.end(), std::make_move_iterator(more.steps.begin()),
                 std::make_move_iterator(more.steps.end()));
    wake = wake || more.wakeWorker;
}

// A send that blocks: the client's call lasts until the message has gone, the worker going on
// meanwhile; then its buffer is done and its MOM_DONE called back on this thread.
void BlockSend(Driver& d, const PortStep& step, std::vector<PortStep>& steps, bool& wake) {
    const uint64_t now = NowMs(d);
    if (step.atMs > now) {
        Sleep(static_cast<DWORD>(std::min<uint64_t>(step.atMs - now, 60000)));
    }
    Effects more;
    EnterCriticalSection(&d.lock);
    d.ports->OutSendGone(step.handle, NowMs(d), more);
    LeaveCriticalSection(&d.lock);
    d.log->Write(NowMs(d), more.log);
    steps.insert(steps.end(), std::make_move_iterator(more.steps.begin()),
                 std::make_move_iterator(more.steps.end()));
    wake = wake || more.wakeWorker;
}

void CarryOut(Driver& d, Outcome& out) {
    d.log->Write(NowMs(d), out.fx.log);
    std::vector<PortStep> steps = std::move(out.fx.steps);
    bool wake = out.fx.wakeWorker;
    for (size_t k = 0; k < steps.size(); ++k) {
        const PortStep step = std::move(steps[k]); // a copy: the steps may grow
        switch (step.kind) {
        case PortStep::Kind::Block:
            if (wake) { // what the peer answered comes due while the call lasts
                WakeAllConditionVariable(&d.wake);
            }
            BlockSend(d, step, steps, wake);
            break;
        case PortStep::Kind::Notice: {
            const Notice& n = step.notice;
            ++t_callbackDepth;
            DriverCallback(n.target.callback, n.target.kind,
                           reinterpret_cast<HDRVR>(n.target.handle), n.message, n.target.instance,
                           n.param1, n.param2);
            --t_callbackDepth;
            break;
        }
        case PortStep::Kind::ToPeer:
            AskPeer(d, step, steps, wake);
            break;
        case PortStep::Kind::Delivered:
        case PortStep::Kind::Lost:
            EnterCriticalSection(&d.peerLock);
            step.kind == PortStep::Kind::Delivered ? d.peer->OnDelivered(step.note, step.atMs)
                                                   : d.peer->OnLost(step.note, step.atMs);
            LeaveCriticalSection(&d.peerLock);
            break;
        case PortStep::Kind::DeviceChange:
            PostMessageA(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
            break;
        }
    }
    if (out.fx.portsClosed && !d.settings.dumpPath.empty()) {
        const bool ok = WriteWholeFile(d.settings.dumpPath, out.counts + PeerState(d));
        d.log->Write(NowMs(d), {ok ? "dump written" : "dump not written"});
        d.dumped = d.dumped || ok;
    }
    if (wake) {
        WakeAllConditionVariable(&d.wake);
    }
}

bool IsWorker(const Driver& d, DWORD threadId) {
    for (uint32_t k = 0; k < d.workerCount; ++k) {
        if (d.workerIds[k] == threadId) {
            return true;
        }
    }
    return false;
}

// Allocated by CreateDriver for one thread, which copies it and frees it.
struct WorkerStart {
    Driver* driver;
    uint32_t index;
};

DWORD WINAPI WorkerMain(void* param) {
    const WorkerStart start = *static_cast<WorkerStart*>(param);
    delete static_cast<WorkerStart*>(param);
    Driver& d = *start.driver;
    EnterCriticalSection(&d.lock);
    while (!d.quit) {
        const auto due = d.ports->NextDueMs();
        const uint64_t now = NowMs(d);
        const bool mine = d.turn == start.index && d.inFlight == 0;
        if (due && *due <= now && mine) {
            Outcome out;
            d.ports->RunDue(now, out.fx);
            if (out.fx.portsClosed) {
                out.counts = d.ports->CountsText();
            }
            ++d.inFlight;
            LeaveCriticalSection(&d.lock);
            out.fx.wakeWorker = false; // this thread looks again at once
            CarryOut(d, out);
            EnterCriticalSection(&d.lock);
            --d.inFlight;
            if (d.habits) {
                d.turn = d.habits->NextThread();
                WakeAllConditionVariable(&d.wake);
            }
            WakeAllConditionVariable(&d.idle);
            continue;
        }
        const DWORD waitMs = !due || !mine
                                 ? (due ? 50 : INFINITE)
                                 : static_cast<DWORD>(std::min<uint64_t>(*due - now, 60000));
        SleepConditionVariableCS(&d.wake, &d.lock, waitMs);
    }
    LeaveCriticalSection(&d.lock);
    return 0;
}

BOOL CALLBACK CreateDriver(INIT_ONCE*, void*, void**) {
    auto* d = new Driver;
    InitializeCriticalSection(&d->lock);
    InitializeCriticalSection(&d->peerLock);
    InitializeConditionVariable(&d->wake);
    InitializeConditionVariable(&d->idle);
    QueryPerformanceFrequency(&d->frequency);
    QueryPerformanceCounter(&d->start);

    std::string error;
    d->settingsOk = ReadSettings(
        [](const char* name) -> std::optional<std::string> {
            bool present = false;
            std::string value = Env(name, present);
            return present ? std::optional<std::string>(std::move(value)) : std::nullopt;
        },
        d->settings, error);
    d->log = std::make_unique<EventLog>(d->settings.logPath);
    std::vector<std::string> lines{"driver loaded at tick " + std::to_string(GetTickCount64())};
    // The habits given, else a seed's own; a seed's cable only with the built-in instrument.
    const bool seeded = d->settingsOk && d->settings.seed && d->settings.peerPort == 0;
    std::optional<DriverHabits> habits = d->settings.habits;
    if (!habits && seeded) {
        habits = DrawHabits(*d->settings.seed);
    }
    if (d->settingsOk && habits) {
        d->habits = std::make_unique<HabitDice>(*habits);
        d->workerCount = std::min(habits->callbackThreads, kMostWorkers);
        d->settings.sendMicrosPerByte =
            std::max(d->settings.sendMicrosPerByte, habits->sendMicrosPerByte);
        d->settings.replyDelayMs = habits->replyDelayMs;
        lines.push_back("habits " + FormatHabits(*habits));
    }
    if (seeded) {
        d->peer = MakeSeededPeer(d->settings, *habits);
    } else if (d->settingsOk) {
        d->peer = MakePeer(d->settings, error);
    }
    if (!d->peer) {
        // A broken setting shows as a driver without ports, never as a run with defaults.
        lines.push_back("no ports: " + error);
        d->settings.inPresent = false;
        d->settings.outPresent = false;
        d->peer = MakeSilentPeer();
    }
    d->ports = MakeDriverPorts(d->settings, d->habits.get());
    // What the peer does from the start on; no thread runs yet, so no lock is needed.
    std::vector<PeerAction> actions;
    const uint64_t startMs = NowMs(*d);
    d->peer->OnStart(startMs, actions);
    Effects fx;
    d->ports->PeerAnswered(kOutPort, startMs, true, actions, fx);
    lines.insert(lines.end(), fx.log.begin(), fx.log.end());
    d->log->Write(0, lines);
    for (uint32_t k = 0; k < d->workerCount; ++k) {
        d->workers[k] =
            CreateThread(nullptr, 0, WorkerMain, new WorkerStart{d, k}, 0, &d->workerIds[k]);
    }
    g_driver = d;
    return TRUE;
}

Driver& TheDriver() {
    InitOnceExecuteOnce(&g_once, CreateDriver, nullptr, nullptr);
    return *g_driver;
}

void FillInCaps(const std::string& name, uintptr_t param1, uintptr_t param2) {
    MIDIINCAPSW caps{};
    caps.wMid = 0xFFFF;
    caps.wPid = 0xFFFF;
    caps.vDriverVersion = 0x0100;
    // Widens the name character by character. It must be shorter than szPname, so that the zeroed
    // rest of the array ends it.
    std::copy(name.begin(), name.end(), caps.szPname);
    // The client's size in param2 limits the copy: a smaller structure gets just its first bytes,
    // a larger one keeps its tail untouched.
    std::memcpy(reinterpret_cast<void*>(param1), &caps, std::min<size_t>(param2, sizeof caps));
}

void FillOutCaps(const std::string& name, uintptr_t param1, uintptr_t param2) {
    MIDIOUTCAPSW caps{};
    caps.wMid = 0xFFFF;
    caps.wPid = 0xFFFF;
    caps.vDriverVersion = 0x0100;
    std::copy(name.begin(), name.end(), caps.szPname);
    caps.wTechnology = MOD_MIDIPORT;
    caps.wChannelMask = 0xFFFF;
    std::memcpy(reinterpret_cast<void*>(param1), &caps, std::min<size_t>(param2, sizeof caps));
}

} // namespace

uint32_t DispatchMidiMessage(bool input, uint32_t deviceId, uint32_t message, uintptr_t user,
                             uintptr_t param1, uintptr_t param2) {
    Driver& d = TheDriver();
    if (message == (input ? kMidmGetDevCaps : kModmGetDevCaps)) {
        std::string name;
        EnterCriticalSection(&d.lock);
        const MmResult r =
            input ? d.ports->InName(deviceId, name) : d.ports->OutName(deviceId, name);
        LeaveCriticalSection(&d.lock);
        if (r == kMmNoError) {
            if (param1 == 0) {
                return kMmInvalParam;
            }
            input ? FillInCaps(name, param1, param2) : FillOutCaps(name, param1, param2);
        }
        return r;
    }

    Outcome out;
    EnterCriticalSection(&d.lock);
    if (message == (input ? kMidmClose : kModmClose) && !IsWorker(d, GetCurrentThreadId())) {
        // No callback of this port may come after its close has returned.
        const DWORD begin = GetTickCount();
        while (d.inFlight > 0 && GetTickCount() - begin < kCloseWaitMs) {
            SleepConditionVariableCS(&d.idle, &d.lock, kCloseWaitMs);
        }
    }
    const MmResult r = DispatchDriverMessage(*d.ports, input, deviceId, message, user, param1,
                                             param2, NowMs(d), t_callbackDepth > 0, out.fx);
    if (out.fx.portsClosed) {
        out.counts = d.ports->CountsText();
    }
    LeaveCriticalSection(&d.lock);
    CarryOut(d, out);
    return r;
}

void WriteLastDump(const char* when) {
    if (g_driver == nullptr) {
        return;
    }
    Driver& d = *g_driver;
    // At process exit the other threads are gone, perhaps one holding the lock: then no dump.
    if (!TryEnterCriticalSection(&d.lock)) {
        return;
    }
    const bool due = !d.dumped && !d.settings.dumpPath.empty();
    std::string dump = due ? d.ports->CountsText() : std::string();
    d.dumped = true;
    LeaveCriticalSection(&d.lock);
    if (due && TryEnterCriticalSection(&d.peerLock)) {
        dump += d.peer->StateText();
        LeaveCriticalSection(&d.peerLock);
    }
    if (due) {
        const bool ok = WriteWholeFile(d.settings.dumpPath, dump);
        d.log->Write(NowMs(d), {ok ? std::string("dump written at ") + when : "dump not written"});
    }
}

void ShutDownDriver() {
    if (g_driver == nullptr) {
        return;
    }
    Driver& d = *g_driver;
    EnterCriticalSection(&d.lock);
    // Set under the lock: a worker holds it from testing quit until it sleeps, so the wake below
    // cannot fall in between and be lost.
    d.quit = true;
    LeaveCriticalSection(&d.lock);
    WakeAllConditionVariable(&d.wake);
    for (uint32_t k = 0; k < d.workerCount; ++k) {
        if (d.workers[k] != nullptr) {
            // The wait is limited because a worker may be held up inside a client callback.
            WaitForSingleObject(d.workers[k], kWorkerStopMs);
            CloseHandle(d.workers[k]);
            // Cleared so that another call does not close the handle twice.
            d.workers[k] = nullptr;
        }
    }
    WriteLastDump("driver free");
    // The driver object stays: a late message after DRV_FREE must still find it.
}

} // namespace qvz::vmidi
