#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvz {

// The longest message that reaches the device side: an output port refuses a longer one, and
// the device behind a real port drops it. Longer than any message the installer sends.
inline constexpr uint32_t kMaxPeerMessageBytes = 65536;

// What the device side does in answer to a message, each after a delay counted from the
// moment the message left the output port. The virtual ports and the Windows test driver both
// carry these out.
struct PeerAction {
    enum class ShortKind : uint8_t { Data, Error, MoreData }; // MIM_DATA, MIM_ERROR, MIM_MOREDATA
    enum class Kind : uint8_t {
        Reply,        // `bytes` arrive at the input port, which cuts them as a port does:
                      // SysEx into returned buffers, short messages apart
        Unplug,       // both ports vanish from the device lists
        Replug,       // both ports return
        ShortMessage, // the driver hands the input callback a short message
        DeviceChange, // the system's device list changes; the ports stay as they are
    };

    PeerAction() = default;
    PeerAction(Kind k, uint32_t delay, std::vector<uint8_t> data = {})
        : kind(k), delayMs(delay), bytes(std::move(data)) {}

    Kind kind = Kind::Reply;
    uint32_t delayMs = 0;
    std::vector<uint8_t> bytes;
    ShortKind shortKind = ShortKind::Data; // ShortMessage: how the callback is told
    uint32_t shortMessage = 0;             // ShortMessage: the packed bytes, as param1 carries them
    // Reply: handed back to IPeer::OnDelivered just before the bytes reach the port; 0: none.
    uint64_t note = 0;
};

// The device side behind the ports: the instrument, a faulty cable in front of it, or another
// process over the bridge lines. Bytes go out, actions come back; nothing else crosses.
class IPeer {
public:
    virtual ~IPeer() = default;

    // Once, when the peer is put behind the ports: what happens from the start on.
    virtual void OnStart(uint64_t /*nowMs*/, std::vector<PeerAction>& /*actions*/) {}
    // A whole message left the output port at `nowMs`; what it brings about is appended to
    // `actions`. False when the peer has failed for good: it is not called again.
    virtual bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                           std::vector<PeerAction>& actions) = 0;
    // A reply that carried a note is about to reach the input port (on the driver's side).
    virtual void OnDelivered(uint64_t /*note*/, uint64_t /*nowMs*/) {}
    // That reply found no input buffer to take it (the ports gone or closed) and was lost.
    virtual void OnLost(uint64_t /*note*/, uint64_t /*nowMs*/) {}
    // Lines describing the peer's state for a dump when the ports close; empty when it keeps
    // none.
    virtual std::string StateText() { return {}; }
};

// What a peer written as one function may do in answer to a message.
class PeerLink {
public:
    PeerLink(std::vector<PeerAction>& actions, uint64_t nowMs)
        : m_actions(actions), m_nowMs(nowMs) {}
    void Reply(uint32_t delayMs, std::vector<uint8_t> bytes) {
        m_actions.emplace_back(PeerAction::Kind::Reply, delayMs, std::move(bytes));
    }
    void Unplug(uint32_t delayMs) { m_actions.emplace_back(PeerAction::Kind::Unplug, delayMs); }
    void Replug(uint32_t delayMs) { m_actions.emplace_back(PeerAction::Kind::Replug, delayMs); }
    void Short(uint32_t delayMs, PeerAction::ShortKind kind, uint32_t shortMessage) {
        PeerAction& action = m_actions.emplace_back(PeerAction::Kind::ShortMessage, delayMs);
        action.shortKind = kind;
        action.shortMessage = shortMessage;
    }
    uint64_t NowMs() const { return m_nowMs; }

private:
    std::vector<PeerAction>& m_actions;
    uint64_t m_nowMs;
};

using PeerFunction = std::function<void(const uint8_t* bytes, size_t length, PeerLink& link)>;

// A peer made of one function, for tests and benchmarks.
class FunctionPeer : public IPeer {
public:
    explicit FunctionPeer(PeerFunction function) : m_function(std::move(function)) {}
    bool OnMessage(const uint8_t* bytes, size_t length, uint64_t nowMs,
                   std::vector<PeerAction>& actions) override {
        PeerLink link(actions, nowMs);
        if (m_function) {
            m_function(bytes, length, link);
        }
        return true;
    }

private:
    PeerFunction m_function;
};

} // namespace qvz
