/*
 * Finds the sound cards' rawmidi ports through ALSA and opens them as non-blocking streams.
 * ListPorts walks the cards and has ListCard add a record for each subdevice, while Signature
 * reads only /dev/snd, so a caller can tell cheaply whether a new listing is worth its cost. Open
 * turns an id from the listing into an AlsaStream, which owns the handle until it is destroyed.
 * Reads and writes go through FromResult, which sorts ALSA's negative error numbers into try
 * again, device gone and failed.
 */
#include "midi/rawmidi/AlsaPorts.h"

#include "midi/rawmidi/FdStream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

namespace qvz {

namespace {

// The library reports its errors on standard error unless told otherwise; ours are reported
// where they are met.
void Silent(const char*, int, const char*, int, const char*, ...) {}

// Frees the info record on every way out. A failed allocation leaves the pointer null, which
// ListCard tests before its first query.
struct Info {
    Info() { snd_rawmidi_info_malloc(&info); }
    ~Info() { snd_rawmidi_info_free(info); }
    Info(const Info&) = delete;
    Info& operator=(const Info&) = delete;
    snd_rawmidi_info_t* info = nullptr;
};

// The subdevices of one stream of a device, 0 when it has no such stream.
unsigned StreamSubdevices(snd_ctl_t* ctl, Info& info, int device, snd_rawmidi_stream_t stream) {
    // A query names device, subdevice and stream together. The answer for subdevice 0 carries the
    // count for the whole stream.
    snd_rawmidi_info_set_device(info.info, static_cast<unsigned>(device));
    snd_rawmidi_info_set_subdevice(info.info, 0);
    snd_rawmidi_info_set_stream(info.info, stream);
    if (snd_ctl_rawmidi_info(ctl, info.info) < 0) {
        return 0;
    }
    return snd_rawmidi_info_get_subdevices_count(info.info);
}

// False when the card's control device cannot be opened (a permission refused, most often).
bool ListCard(int card, std::vector<RawPortInfo>& ports, std::string& problem) {
    const std::string cardId = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (const int result = snd_ctl_open(&ctl, cardId.c_str(), 0); result < 0) {
        // Each failure overwrites the text, so after several the last card's stays.
        problem = "card " + cardId + " could not be opened: " + snd_strerror(result);
        return false;
    }
    std::string cardName;
    snd_ctl_card_info_t* cardInfo = nullptr;
    if (snd_ctl_card_info_malloc(&cardInfo) == 0) {
        if (snd_ctl_card_info(ctl, cardInfo) == 0) {
            cardName = snd_ctl_card_info_get_name(cardInfo);
        }
        snd_ctl_card_info_free(cardInfo);
    }
    Info info;
    int device = -1;
    // The search starts at -1 for the first device and hands back -1 after the last, which ends
    // the loop.
    while (info.info != nullptr && snd_ctl_rawmidi_next_device(ctl, &device) == 0 && device >= 0) {
        const unsigned ins = StreamSubdevices(ctl, info, device, SND_RAWMIDI_STREAM_INPUT);
        const unsigned outs = StreamSubdevices(ctl, info, device, SND_RAWMIDI_STREAM_OUTPUT);
        // Inputs and outputs of one number share a port. With 2 inputs and 1 output, subdevice 0
        // becomes in and out, subdevice 1 input only.
        for (unsigned sub = 0; sub < std::max(ins, outs); ++sub) {
            RawPortInfo port;
            port.id = cardId + "," + std::to_string(device) + "," + std::to_string(sub);
            port.card = card;
            port.cardName = cardName;
            port.input = sub < ins;
            port.output = sub < outs;
            port.identity = PathIdentity("/dev/snd/midiC" + std::to_string(card) + "D" +
                                         std::to_string(device));
            // The record still holds the device from StreamSubdevices, so only subdevice and
            // stream need setting. A two-way port is named after its input side.
            snd_rawmidi_info_set_subdevice(info.info, sub);
            snd_rawmidi_info_set_stream(info.info, port.input ? SND_RAWMIDI_STREAM_INPUT
                                                              : SND_RAWMIDI_STREAM_OUTPUT);
            if (snd_ctl_rawmidi_info(ctl, info.info) == 0) {
                port.name = snd_rawmidi_info_get_subdevice_name(info.info);
                if (port.name.empty()) {
                    port.name = snd_rawmidi_info_get_name(info.info);
                }
            }
            // Added even when the name query failed, then with an empty name.
            ports.push_back(std::move(port));
        }
    }
    snd_ctl_close(ctl);
    return true;
}

RawIo FromResult(ssize_t result) {
    if (result >= 0) {
        return {RawIo::Status::Done, static_cast<size_t>(result), 0};
    }
    // ALSA returns the error negated: -EAGAIN becomes EAGAIN and gives WouldBlock. An interrupted
    // call counts the same, since it can simply be repeated.
    const int error = static_cast<int>(-result);
    if (error == EAGAIN || error == EINTR) {
        return {RawIo::Status::WouldBlock, 0, error};
    }
    const bool gone = error == ENODEV || error == EIO || error == ENXIO || error == EBADFD;
    return {gone ? RawIo::Status::Gone : RawIo::Status::Failed, 0, error};
}

class AlsaStream final : public IRawStream {
public:
    explicit AlsaStream(snd_rawmidi_t* handle) : m_handle(handle) {}
    ~AlsaStream() override { snd_rawmidi_close(m_handle); }
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    std::vector<pollfd> PollFds() override {
        // ALSA decides how many descriptors stand for a port, and what poll reports on them need
        // not be the port's own events, so Revents has ALSA translate them.
        const int count = snd_rawmidi_poll_descriptors_count(m_handle);
        std::vector<pollfd> fds(static_cast<size_t>(std::max(count, 0)));
        const int filled =
            snd_rawmidi_poll_descriptors(m_handle, fds.data(), static_cast<unsigned>(fds.size()));
        fds.resize(static_cast<size_t>(std::max(filled, 0)));
        return fds;
    }
    short Revents(std::vector<pollfd>& fds) override {
        unsigned short revents = 0;
        if (snd_rawmidi_poll_descriptors_revents(m_handle, fds.data(),
                                                 static_cast<unsigned>(fds.size()), &revents) < 0) {
            return POLLERR;
        }
        return static_cast<short>(revents);
    }
    RawIo Read(uint8_t* buffer, size_t capacity) override {
        return FromResult(snd_rawmidi_read(m_handle, buffer, capacity));
    }
    RawIo Write(const uint8_t* bytes, size_t length) override {
        return FromResult(snd_rawmidi_write(m_handle, bytes, length));
    }

private:
    snd_rawmidi_t* m_handle;
};

class AlsaPortSystem final : public IRawPortSystem {
public:
    AlsaPortSystem() { snd_lib_error_set_handler(&Silent); }

    std::vector<RawPortInfo> ListPorts(std::string& problem) override {
        std::vector<RawPortInfo> ports;
        int card = -1;
        while (true) {
            const int result = snd_card_next(&card);
            if (result < 0) {
                problem =
                    std::string("the sound cards could not be listed: ") + snd_strerror(result);
                break;
            }
            if (card < 0) {
                break;
            }
            // The result is ignored: one card that refuses to open must not hide the others.
            ListCard(card, ports, problem);
        }
        return ports;
    }

    std::string Signature() override {
        std::vector<std::string> entries;
        std::error_code ec;
        // With the error code overload, a directory that cannot be opened yields an empty
        // signature and no exception.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec)) {
            entries.push_back(entry.path().filename().string() + "=" + PathIdentity(entry.path()));
        }
        // Directory order is unspecified; unsorted, the same devices could give two signatures.
        std::sort(entries.begin(), entries.end());
        std::string signature;
        for (const std::string& entry : entries) {
            signature += entry + "\n";
        }
        return signature;
    }

    std::unique_ptr<IRawStream> Open(const std::string& id, RawDirection direction,
                                     RawOpenError& error) override {
        snd_rawmidi_t* handle = nullptr;
        // ALSA opens the direction whose handle pointer is not null. Non-blocking mode makes a
        // port in use fail with EBUSY rather than wait for it, and later reads and writes return
        // -EAGAIN where they would wait.
        const int result = snd_rawmidi_open(direction == RawDirection::In ? &handle : nullptr,
                                            direction == RawDirection::Out ? &handle : nullptr,
                                            id.c_str(), SND_RAWMIDI_NONBLOCK);
        if (result < 0) {
            // Stored positive, as errno is, because CRawMidi::OpenStream compares it with EBUSY
            // and the like.
            error.error = -result;
            error.text = std::string(snd_strerror(result)) + ": " + id;
            return nullptr;
        }
        return std::make_unique<AlsaStream>(handle);
    }
};

} // namespace

std::unique_ptr<IRawPortSystem> MakeAlsaPortSystem() {
    return std::make_unique<AlsaPortSystem>();
}

} // namespace qvz
