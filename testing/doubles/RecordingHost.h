#pragma once

// A host that records what is asked of it and runs nothing: posts wait in a queue the test
// reads or pumps, every message box is answered OK at once, Sleep returns at once (or moves a
// clock of the test's on), and the working directory's files live in memory. Safe from any
// thread, for MIDI objects post from their drivers' threads.
#include "host/Host.h"
#include "host/WindowIds.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvz {

class MemoryFile final : public IHostFile {
public:
    MemoryFile(std::vector<uint8_t> bytes, uint64_t length, std::string readError)
        : m_bytes(std::move(bytes)), m_length(length), m_readError(std::move(readError)) {}
    uint64_t Length() override { return m_length; }
    bool Read(uint8_t* dst, uint32_t count, std::string& errorText) override {
        if (!m_readError.empty() || count > m_bytes.size()) {
            errorText = m_readError.empty() ? "Reached the end of the file." : m_readError;
            return false;
        }
        std::copy(m_bytes.begin(), m_bytes.begin() + count, dst);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_length;
    std::string m_readError;
};

class RecordingHost final : public IHost {
public:
    struct Post {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    struct Box {
        std::string text;
        BoxIcon icon;
        BoxButtons buttons;
    };
    struct File {
        std::vector<uint8_t> bytes;
        std::string openError;
        std::string readError;
        uint64_t length = UINT64_MAX; // UINT64_MAX: the size of `bytes`
    };

    // `onSleep`, when given, is called with each Sleep's milliseconds (to move a clock on).
    explicit RecordingHost(std::function<void(uint32_t ms)> onSleep = {})
        : m_onSleep(std::move(onSleep)) {}

    // --- What the test gives, before the code under test runs ---
    // The working directory: opened only by the exact name, as a file system that tells
    // letter case apart; listed for "*.qvz", the only pattern the installer lists.
    std::map<std::string, File> files;
    std::atomic<bool> postsFail{false}; // as with no main window, or a full queue

    // --- What was asked, in order ---
    // The posts not yet taken.
    std::vector<Post> Posts() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return {m_posts.begin(), m_posts.end()};
    }
    // Those posts as the id of each command, and any other message as itself.
    std::vector<uint32_t> Posted() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint32_t> ids;
        for (const Post& post : m_posts) {
            ids.push_back(post.message == kMsgCommand ? static_cast<uint32_t>(post.wParam)
                                                      : post.message);
        }
        return ids;
    }
    size_t PostedCount(uint32_t command) const {
        const std::vector<uint32_t> ids = Posted();
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), command));
    }
    // Posts that are not a command with lParam 0.
    size_t OtherPosts() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_posts.begin(), m_posts.end(), [](const Post& p) {
            return p.message != kMsgCommand || p.lParam != 0;
        }));
    }
    std::optional<Post> NextPost() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts.empty() ? std::nullopt : std::optional<Post>(m_posts.front());
    }
    void TakePost() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_posts.empty()) {
            m_posts.pop_front();
        }
    }
    void ClearPosts() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.clear();
    }

    std::vector<Box> Boxes() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_boxes;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const Box& box : Boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }
    std::vector<std::string> Statuses() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }
    // What the window showed, in order: "status: TEXT", "box: TEXT" (OK, exclamation icon),
    // "other box: TEXT", "Close enabled", "Close disabled".
    std::vector<std::string> Shown() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown;
    }
    bool CloseEnabled() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_closeEnabled;
    }
    // The bar's last position; -1 when none was set.
    int32_t BarPos(int bar) const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_barPos.find(bar);
        return it == m_barPos.end() ? -1 : it->second;
    }
    bool SessionEndHeld() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_sessionEndHeld;
    }
    std::vector<uint32_t> Sleeps() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    void ClearSleeps() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.clear();
    }
    // The names asked to be opened.
    std::vector<std::string> Opened() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }
    // Every record above, forgotten.
    void Forget() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.clear();
        m_boxes.clear();
        m_statuses.clear();
        m_shown.clear();
        m_sleeps.clear();
        m_opened.clear();
    }

    // --- IHost ---
    int RunModal(IDialogClient&) override { return 0; }
    void EndDialog(int) override {}
    bool PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (postsFail) {
            return false;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.push_back({message, wParam, lParam});
        return true;
    }
    void SetTimer(uint32_t, uint32_t) override {}
    void KillTimer(uint32_t) override {}
    void Sleep(uint32_t ms) override {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_sleeps.push_back(ms);
        }
        if (m_onSleep) {
            m_onSleep(ms);
        }
    }
    int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back({text, icon, buttons});
        const bool plain = icon == BoxIcon::Exclamation && buttons == BoxButtons::Ok;
        m_shown.push_back((plain ? "box: " : "other box: ") + text);
        return kIdOk;
    }
    void SetControlText(int id, const std::string& text) override {
        if (id != kIdStatus) {
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_statuses.push_back(text);
        m_shown.push_back("status: " + text);
    }
    std::string GetControlText(int) override { return {}; }
    void EnableControl(int id, bool enable) override {
        if (id != kIdOk) {
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closeEnabled = enable;
        m_shown.push_back(enable ? "Close enabled" : "Close disabled");
    }
    void ProgressSetRange(int, int32_t, int32_t) override {}
    void ProgressSetStep(int, int32_t) override {}
    void ProgressSetPos(int bar, int32_t pos) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_barPos[bar] = pos;
    }
    void ProgressDeltaPos(int, int32_t) override {}
    uint16_t SystemLanguageId() override { return 1033; }
    std::unique_ptr<IHostFile> OpenFile(const std::string& name, std::string& error) override {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_opened.push_back(name);
        }
        const auto it = files.find(name);
        if (it == files.end() || !it->second.openError.empty()) {
            error = it == files.end() ? "The system cannot find the file specified."
                                      : it->second.openError;
            return nullptr;
        }
        const File& f = it->second;
        return std::make_unique<MemoryFile>(
            f.bytes, f.length == UINT64_MAX ? f.bytes.size() : f.length, f.readError);
    }
    std::vector<std::string> ListFiles(const std::string& pattern) override {
        std::vector<std::string> names;
        if (pattern != "*.qvz") {
            return names;
        }
        for (const auto& [name, file] : files) {
            names.push_back(name);
        }
        return names;
    }
    bool CreateInstanceGuard(const std::string&) override { return true; }
    void HoldSessionEnd(const std::string&) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sessionEndHeld = true;
    }
    void ReleaseSessionEnd() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sessionEndHeld = false;
    }

private:
    std::function<void(uint32_t)> m_onSleep;
    mutable std::mutex m_mutex;
    std::deque<Post> m_posts;
    std::vector<Box> m_boxes;
    std::vector<std::string> m_statuses;
    std::vector<std::string> m_shown;
    bool m_closeEnabled = false;
    std::map<int, int32_t> m_barPos;
    bool m_sessionEndHeld = false;
    std::vector<uint32_t> m_sleeps;
    std::vector<std::string> m_opened;
};

} // namespace qvz
