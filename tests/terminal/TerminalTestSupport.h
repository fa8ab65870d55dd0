/*
 * Gives the terminal tests a pipe to use as input, a temporary folder and a dialog that records
 * what the host calls. InputPipe and TempDir own what they open and release it when destroyed, so
 * they have to outlive the host that uses them. LogDialog writes each call to its log and then
 * runs the test's hook, which may call back into the host.
 */
#pragma once

#include "host/Host.h"
#include "host/WindowIds.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvz::test {

// A pipe standing in for standard input: the test writes the answers, or closes it for the
// end of input.
class InputPipe {
public:
    InputPipe() {
        int fds[2];
        // If no pipe can be made, both ends stay at -1 and the destructor closes nothing.
        if (pipe(fds) == 0) {
            m_read = fds[0];
            m_write = fds[1];
        }
    }
    ~InputPipe() {
        CloseWriter();
        if (m_read >= 0) {
            close(m_read);
        }
    }
    // A copy would close the same descriptors a second time.
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    // The pipe keeps ownership: callers must not close this descriptor.
    int ReadFd() const { return m_read; }
    void Write(const std::string& text) {
        // Blocks once the pipe's buffer is full, so a test that writes and reads in one thread
        // must keep its text below that size.
        const ssize_t written = write(m_write, text.data(), text.size());
        (void)written;
    }
    void CloseWriter() {
        if (m_write >= 0) {
            close(m_write);
            // Makes a second call harmless; the destructor calls this again, when the number may
            // already belong to another open file.
            m_write = -1;
        }
    }

private:
    int m_read = -1;
    int m_write = -1;
};

// A fresh folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "qvz-term-XXXXXX").string();
        // mkdtemp writes the name it chose over the six X in place, so it needs a string that can
        // be changed.
        if (mkdtemp(templ.data()) != nullptr) {
            m_path = templ;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports a failure there instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A dialog that logs every call and runs a hook per command. Close and Cancel end the dialog
// unless a hook takes them.
class LogDialog : public IDialogClient {
public:
    explicit LogDialog(IHost& host) : m_host(host) {}

    std::function<void()> onInit;
    std::map<uint32_t, std::function<void()>> onCommand;
    std::function<void(uint32_t)> onTimer;
    std::vector<std::string> log;

    bool OnInitDialog() override {
        // Logged before the hook runs, so messages handled inside the hook, by an open box for
        // instance, stand after this entry.
        log.push_back("init");
        if (onInit) {
            onInit();
        }
        return true;
    }
    void OnCommand(uint32_t id) override {
        log.push_back("cmd " + std::to_string(id));
        if (auto hook = onCommand.find(id); hook != onCommand.end()) {
            hook->second();
        } else if (id == kIdOk || id == kIdCancel) {
            m_host.EndDialog(static_cast<int>(id));
        }
    }
    void OnTimer(uint32_t id) override {
        log.push_back("timer " + std::to_string(id));
        if (onTimer) {
            onTimer(id);
        }
    }
    int OnDeviceChange(uint32_t eventType, uintptr_t data) override {
        log.push_back("device " + std::to_string(eventType) + " " + std::to_string(data));
        return 0;
    }
    void OnDestroy() override { log.push_back("destroy"); }

    void Post(uint32_t id) { m_host.PostToMain(kMsgCommand, id, 0); }

private:
    IHost& m_host;
};

} // namespace qvz::test
