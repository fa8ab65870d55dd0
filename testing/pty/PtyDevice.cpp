/*
 * Plays a device on the master end of a pseudo-terminal, with one loop doing the reading, the
 * waiting and the writing. Bytes read are assembled into SysEx messages and given to the peer,
 * whose actions enter a queue ordered by due time. Before each wait the loop carries out what is
 * due, then sleeps until the next action, new input or the stop descriptor. Unfinished messages
 * and queued actions live in members, so they outlast a single read.
 */
#include "testing/pty/PtyDevice.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace qvz {

namespace {

// Longest wait for the master to take a reply: the port's side may not be reading.
constexpr int kWriteWaitMs = 1000;

// The bytes of a short message as the callback's parameter packs them.
std::vector<uint8_t> ShortBytes(uint32_t packed) {
    // The status is the lowest byte and the data bytes follow upwards: 0x403C90 becomes 90 3C 40,
    // and 0x05C0 becomes C0 05.
    const uint8_t status = static_cast<uint8_t>(packed & 0xFF);
    size_t data = 2;
    if (status < 0x80) {
        data = 0; // no status: nothing that a wire could carry
    } else if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 || status == 0xF1 ||
               status == 0xF3) {
        data = 1;
    } else if (status >= 0xF0 && status != 0xF2) {
        // The system statuses other than F1, F2 and F3 go out as the status byte alone.
        data = 0;
    }
    std::vector<uint8_t> bytes;
    if (status >= 0x80) {
        bytes.push_back(status);
    }
    for (size_t i = 0; i < data; ++i) {
        // The mask keeps a data byte below 0x80, so that it can't be read as a status on the other
        // side.
        bytes.push_back(static_cast<uint8_t>((packed >> (8 * (i + 1))) & 0x7F));
    }
    return bytes;
}

} // namespace

PtyDevice::PtyDevice(PtyPair& pty, IPeer& peer)
    : m_pty(pty), m_peer(peer), m_start(std::chrono::steady_clock::now()) {}

// Milliseconds since construction, on a clock that changes to the system time don't move.
uint64_t PtyDevice::NowMs() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - m_start)
                                     .count());
}

void PtyDevice::Run(int stopFd) {
    std::vector<PeerAction> actions;
    m_peer.OnStart(NowMs(), actions);
    Schedule(NowMs(), actions);
    std::array<uint8_t, 4096> buffer{};
    for (;;) {
        RunDue();
        // With nothing queued, poll waits without a limit.
        int timeoutMs = -1;
        if (!m_due.empty()) {
            const uint64_t now = NowMs();
            const uint64_t due = m_due.begin()->first.first;
            // An action due at 1500 when it is 1200 gives a wait of 300 ms. The cap of 60000 keeps
            // the value within an int; a longer wait simply wakes early and is worked out again.
            timeoutMs = due > now ? static_cast<int>(std::min<uint64_t>(due - now, 60000)) : 0;
        }
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_pty.MasterFd(), POLLIN, 0}};
        // After an unplug the master is -1 and just the stop descriptor is watched, so the loop
        // goes on until it is told to stop.
        const nfds_t count = m_pty.MasterFd() >= 0 ? 2 : 1;
        // An interrupted wait reports no events, so the pass falls through to the next one.
        if (::poll(fds, count, timeoutMs) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            const ssize_t n = ::read(m_pty.MasterFd(), buffer.data(), buffer.size());
            if (n > 0) {
                Take(buffer.data(), static_cast<size_t>(n));
            }
        }
    }
}

// The state lasts between calls, so a message split over two reads is joined: F0 41 F8, then 10
// F7, reaches the peer as F0 41 10 F7.
void PtyDevice::Take(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        // A new F0 also discards a message that was still unfinished.
        if (b == 0xF0) {
            m_message.assign(1, b);
            m_inMessage = true;
            continue;
        }
        if (!m_inMessage || b >= 0xF8) {
            continue; // outside a message, or a real-time byte inside one
        }
        if (b >= 0x80 && b != 0xF7) {
            m_inMessage = false; // cut by another status
            continue;
        }
        m_message.push_back(b);
        // A message of exactly the maximum length still passes. Past it, the bytes are skipped
        // until the next F0.
        if (m_message.size() > kMaxPeerMessageBytes) {
            m_inMessage = false;
            continue;
        }
        if (b != 0xF7) {
            continue;
        }
        m_inMessage = false;
        ++m_messages;
        if (m_observer) {
            m_observer(m_message.data(), m_message.size());
        }
        // Taken after the observer has run, so its time doesn't count towards the peer's delays.
        const uint64_t now = NowMs();
        std::vector<PeerAction> actions;
        m_peer.OnMessage(m_message.data(), m_message.size(), now, actions);
        Schedule(now, actions);
    }
}

void PtyDevice::Schedule(uint64_t atMs, std::vector<PeerAction>& actions) {
    for (PeerAction& action : actions) {
        // The sequence number breaks ties, so actions due in the same millisecond run in the order
        // given: at 100 with a delay of 20, keys (120, 4) and (120, 5) keep their order.
        m_due.emplace(std::make_pair(atMs + action.delayMs, m_seq++), std::move(action));
    }
    actions.clear();
}

void PtyDevice::RunDue() {
    // The clock is read again on each pass, so actions that fall due while an earlier one is being
    // written are carried out too.
    while (!m_due.empty() && m_due.begin()->first.first <= NowMs()) {
        const PeerAction action = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        Carry(action);
    }
}

void PtyDevice::Carry(const PeerAction& action) {
    switch (action.kind) {
    case PeerAction::Kind::Reply:
        Write(action.bytes);
        break;
    case PeerAction::Kind::ShortMessage:
        if (action.shortKind != PeerAction::ShortKind::Data) {
            NoteOnce("a short message's kind (an error, more data) cannot be sent on a "
                     "pseudo-terminal: its bytes go as data");
        }
        Write(ShortBytes(action.shortMessage));
        break;
    case PeerAction::Kind::Unplug:
        // A second unplug finds the master closed and does nothing.
        if (m_pty.MasterFd() >= 0) {
            NoteOnce("unplugged: the pseudo-terminal " + m_pty.Path() + " is closed");
            m_pty.Close();
        }
        break;
    case PeerAction::Kind::Replug:
        NoteOnce("a replug cannot bring a closed pseudo-terminal back: left out");
        break;
    case PeerAction::Kind::DeviceChange:
        NoteOnce("a device-change notice cannot be sent from a pseudo-terminal: left out");
        break;
    }
}

void PtyDevice::Write(const std::vector<uint8_t>& bytes) {
    if (m_pty.MasterFd() < 0) {
        return; // unplugged: nothing goes out
    }
    size_t done = 0;
    while (done < bytes.size() && m_pty.MasterFd() >= 0) {
        const ssize_t n = ::write(m_pty.MasterFd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // The master is non-blocking, so a full buffer shows as EAGAIN and leads to the wait
        // below. Other errors give up on the rest of the bytes.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd fd = {m_pty.MasterFd(), POLLOUT, 0};
        if (::poll(&fd, 1, kWriteWaitMs) == 0) {
            break; // the port's side reads nothing: the rest is lost, as on a cable
        }
    }
    if (done < bytes.size()) {
        NoteOnce("the port took only part of a reply; the rest is lost");
    }
}

void PtyDevice::NoteOnce(const std::string& line) {
    // Lines are compared by their whole text, and are remembered even when no note function is
    // set.
    if (std::find(m_noted.begin(), m_noted.end(), line) != m_noted.end()) {
        return;
    }
    m_noted.push_back(line);
    if (m_note) {
        m_note(line);
    }
}

} // namespace qvz
