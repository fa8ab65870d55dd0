#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvz {

enum class RawDirection : uint8_t { In, Out };

// One MIDI port of the system as it lists it: a rawmidi subdevice with its id ("hw:1,0,0")
// and names, and the directions it has.
struct RawPortInfo {
    std::string id;
    std::string name;     // the subdevice's name, else its device's
    std::string cardName; // empty for a path
    int card = -1;        // -1 for a path
    bool input = false;
    bool output = false;
    // What stands for the device now: changes when another takes its place (a replug).
    std::string identity;
    bool operator==(const RawPortInfo&) const = default;
};

// What a read or a write came to.
struct RawIo {
    enum class Status : uint8_t {
        Done,       // `bytes` moved (a read: at least one)
        WouldBlock, // nothing now
        Gone,       // the device went away (unplugged, the other end closed)
        Failed,     // another error; `error` says which
    };
    Status status = Status::Done;
    size_t bytes = 0;
    int error = 0; // errno
};

// One direction of an open device, never blocking: the reader polls PollFds (with a wake
// descriptor of its own beside them) and then reads what is there.
class IRawStream {
public:
    virtual ~IRawStream() = default;
    // The descriptors to poll for reading (input) or writing (output).
    virtual std::vector<pollfd> PollFds() = 0;
    // What the polled descriptors' revents mean for this stream: POLLIN, POLLOUT, POLLERR,
    // POLLHUP.
    virtual short Revents(std::vector<pollfd>& fds) = 0;
    virtual RawIo Read(uint8_t* buffer, size_t capacity) = 0;
    virtual RawIo Write(const uint8_t* bytes, size_t length) = 0;
};

// Why an open failed: errno, and the system's words for it with the device named.
struct RawOpenError {
    int error = 0;
    std::string text;
};

// The system's MIDI ports: its list, a cheap signature that changes when the list may have,
// and opens by id.
class IRawPortSystem {
public:
    virtual ~IRawPortSystem() = default;
    // Every port, in the system's order; `problem` says why the list, or part of it, could not
    // be read.
    virtual std::vector<RawPortInfo> ListPorts(std::string& problem) = 0;
    virtual std::string Signature() = 0;
    virtual std::unique_ptr<IRawStream> Open(const std::string& id, RawDirection direction,
                                             RawOpenError& error) = 0;
};

} // namespace qvz
