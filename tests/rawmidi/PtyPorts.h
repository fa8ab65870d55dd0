#pragma once

#include "midi/InstrumentPortNames.h"
#include "midi/rawmidi/RawMidi.h"
#include "testing/pty/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace qvz::test {

// The rawmidi services with a pseudo-terminal as the instrument's two ports, and the test at
// the device's end: what it writes arrives at the input, what the output sends it reads.
class PtyPorts {
public:
    explicit PtyPorts(RawMidiSetup setup = {}) {
        std::string error;
        pty = PtyPair::Open(error);
        if (!pty) {
            ADD_FAILURE() << error;
            return;
        }
        if (!setup.in) {
            setup.in = RawPortPick{pty->Path(), kInPortName};
        }
        if (!setup.out) {
            setup.out = RawPortPick{pty->Path(), kOutPortName};
        }
        midi = std::make_unique<CRawMidi>(setup);
        midi->SetReadObserver([this](const uint8_t*, size_t length) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_taken += length;
            m_changed.notify_all();
        });
        midi->SetDeviceChangeListener([this] {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_deviceChanges;
            m_changed.notify_all();
        });
    }

    // The services go first: their threads tell the counts below.
    ~PtyPorts() { midi.reset(); }
    PtyPorts(const PtyPorts&) = delete;
    PtyPorts& operator=(const PtyPorts&) = delete;

    // Writes `bytes` at the device's end, `chunk` bytes at a time, each as soon as the last.
    void Write(const std::vector<uint8_t>& bytes, size_t chunk = SIZE_MAX) {
        for (size_t done = 0; done < bytes.size();) {
            const size_t n = std::min(chunk, bytes.size() - done);
            const ssize_t wrote = ::write(pty->MasterFd(), bytes.data() + done, n);
            if (wrote > 0) {
                done += static_cast<size_t>(wrote);
                continue;
            }
            pollfd fd = {pty->MasterFd(), POLLOUT, 0};
            ASSERT_GT(::poll(&fd, 1, 5000), 0) << "the port's end takes nothing";
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_written += bytes.size();
    }

    // Until the input's reader has taken all that was written, and called the client back.
    bool AwaitTaken(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_taken >= m_written; });
    }

    bool AwaitDeviceChanges(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_deviceChanges >= count; });
    }
    int DeviceChanges() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_deviceChanges;
    }

    // What the output sent, read at the device's end until nothing more comes for a while.
    std::vector<uint8_t> ReadSent() {
        std::vector<uint8_t> bytes;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        uint8_t buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd fd = {pty->MasterFd(), POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) {
                break;
            }
            const ssize_t n = ::read(pty->MasterFd(), buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<CRawMidi> midi;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_written = 0;
    size_t m_taken = 0;
    int m_deviceChanges = 0;
};

} // namespace qvz::test
