#pragma once

#include "midi/virtual/Peer.h"
#include "testing/pty/PtyPair.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvz {

// The device's side of a port on a pseudo-terminal, in real time: what the port writes is
// read from the master end and cut into messages as a device reads them (each SysEx from its
// F0 to its F7; bytes outside one, and a SysEx another status byte cuts, are dropped), each
// handed to the peer; the peer's actions are carried out when due: replies and short
// messages are written to the master, an unplug closes the pair. A replug, a device-change
// notice and the kind of a short message (an error, more data) have no form on a byte stream:
// each is told to the note function once and otherwise left out.
class PtyDevice {
public:
    using MessageObserver = std::function<void(const uint8_t* bytes, size_t length)>;
    using NoteFunction = std::function<void(const std::string& line)>;

    PtyDevice(PtyPair& pty, IPeer& peer);

    // Called for every message handed to the peer, before it sees it.
    void SetMessageObserver(MessageObserver observer) { m_observer = std::move(observer); }
    void SetNoteFunction(NoteFunction note) { m_note = std::move(note); }

    // Runs until `stopFd` is readable (or fails); the peer's OnStart actions first.
    void Run(int stopFd);

    size_t Messages() const { return m_messages; }

private:
    uint64_t NowMs() const;
    void Take(const uint8_t* bytes, size_t length);
    void Schedule(uint64_t atMs, std::vector<PeerAction>& actions);
    void RunDue();
    void Carry(const PeerAction& action);
    void Write(const std::vector<uint8_t>& bytes);
    void NoteOnce(const std::string& line);

    PtyPair& m_pty;
    IPeer& m_peer;
    const std::chrono::steady_clock::time_point m_start;
    MessageObserver m_observer;
    NoteFunction m_note;
    std::vector<uint8_t> m_message; // the SysEx being read
    bool m_inMessage = false;
    size_t m_messages = 0;
    std::map<std::pair<uint64_t, uint64_t>, PeerAction> m_due; // by (due ms, order)
    uint64_t m_seq = 0;
    std::vector<std::string> m_noted;
};

} // namespace qvz
