#pragma once

#include "host/DeliveryScheduler.h"
#include "host/Host.h"
#include "host/WindowIds.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qvz::test {

// A virtual clock: actions run when Advance passes their time, on the advancing thread.
class ManualScheduler : public IDeliveryScheduler {
public:
    uint32_t NowMs() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<uint32_t>(m_nowMs);
    }
    void Schedule(uint32_t delayMs, std::function<void()> action) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace(std::make_pair(m_nowMs + delayMs, m_seq++), std::move(action));
    }
    void Hold(uint32_t ms) override { Advance(ms); }
    void Advance(uint64_t ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t until = m_nowMs + ms;
        while (!m_queue.empty() && m_queue.begin()->first.first <= until) {
            m_nowMs = std::max(m_nowMs, m_queue.begin()->first.first);
            auto action = std::move(m_queue.begin()->second);
            m_queue.erase(m_queue.begin());
            lock.unlock();
            action();
            lock.lock();
        }
        m_nowMs = until;
    }

private:
    std::mutex m_mutex;
    uint64_t m_nowMs = 0;
    uint64_t m_seq = 0;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> m_queue;
};

// Records what the MIDI objects ask of the window services; Sleep moves the virtual clock.
class FakeHost : public IHost {
public:
    struct Box {
        std::string text;
        BoxIcon icon;
        BoxButtons buttons;
    };

    explicit FakeHost(ManualScheduler* clock = nullptr) : m_clock(clock) {}

    int RunModal(IDialogClient&) override { return 0; }
    void EndDialog(int) override {}
    bool PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (message == kMsgCommand && lParam == 0) {
            m_commands.push_back(static_cast<uint32_t>(wParam));
        } else {
            m_otherPosts++;
        }
        return true;
    }
    void SetTimer(uint32_t, uint32_t) override {}
    void KillTimer(uint32_t) override {}
    void Sleep(uint32_t ms) override {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_sleeps.push_back(ms);
        }
        if (m_clock != nullptr) {
            m_clock->Advance(ms);
        }
    }
    int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back({text, icon, buttons});
        return kIdOk;
    }
    void SetControlText(int, const std::string&) override {}
    std::string GetControlText(int) override { return {}; }
    void EnableControl(int, bool) override {}
    void ProgressSetRange(int, int32_t, int32_t) override {}
    void ProgressSetStep(int, int32_t) override {}
    void ProgressSetPos(int, int32_t) override {}
    void ProgressDeltaPos(int, int32_t) override {}
    uint16_t SystemLanguageId() override { return 0x0409; }
    std::unique_ptr<IHostFile> OpenFile(const std::string&, std::string&) override {
        return nullptr;
    }
    std::vector<std::string> ListFiles(const std::string&) override { return {}; }
    bool CreateInstanceGuard(const std::string&) override { return true; }

    std::vector<uint32_t> Commands() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    size_t CommandCount(uint32_t id) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        size_t count = 0;
        for (uint32_t command : m_commands) {
            count += command == id ? 1 : 0;
        }
        return count;
    }
    void ClearCommands() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.clear();
    }
    size_t OtherPosts() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_otherPosts;
    }
    std::vector<uint32_t> Sleeps() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    void ClearSleeps() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.clear();
    }
    std::vector<Box> Boxes() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_boxes;
    }

private:
    ManualScheduler* m_clock;
    std::mutex m_mutex;
    std::vector<uint32_t> m_commands;
    size_t m_otherPosts = 0;
    std::vector<uint32_t> m_sleeps;
    std::vector<Box> m_boxes;
};

} // namespace qvz::test
