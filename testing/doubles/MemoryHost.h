/*
 * Answers file requests from a map and records what the code under test does to the host. A test
 * fills `files`, runs the handlers, then compares `events`, `posted` and `opened`. OpenFile turns
 * a File entry into a MemoryFile with the entry's bytes, length and read error, unless an open
 * error stops it first. Timers, sleeps and progress calls do nothing.
 */
#pragma once

// A host whose working directory and files live in memory, and MIDI services with no ports:
// enough for the dialog's data-file handlers, in tests and in the fuzzer.
#include "host/Host.h"
#include "host/WindowIds.h"
#include "midi/MidiServices.h"
#include "testing/doubles/NoMidi.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvz {

class MemoryFile final : public IHostFile {
public:
    MemoryFile(std::vector<uint8_t> bytes, uint64_t length, std::string readError)
        : m_bytes(std::move(bytes)), m_length(length), m_readError(std::move(readError)) {}
    uint64_t Length() override { return m_length; }
    // Copies from the first byte on each call; no read position is kept. A set read error wins
    // over the length check, and a failure leaves `dst` untouched.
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
    // What Length() reports, kept apart from the bytes held: a file can claim 5000 bytes and hold
    // 10. Read goes by the bytes held.
    uint64_t m_length;
    std::string m_readError;
};

// Opens only names it holds exactly, as a file system that tells letter case apart.
class FileHost final : public IHost {
public:
    struct File {
        std::vector<uint8_t> bytes;
        std::string openError;
        std::string readError;
        uint64_t length = UINT64_MAX; // UINT64_MAX: the size of `bytes`
    };

    int RunModal(IDialogClient&) override { return 0; }
    void EndDialog(int) override {}
    bool PostToMain(uint32_t message, uintptr_t wParam, intptr_t) override {
        // A command is recorded by its wParam, other messages by their own number. Nothing is
        // delivered, so a test has to act on `posted` itself.
        posted.push_back(message == kMsgCommand ? static_cast<uint32_t>(wParam) : message);
        return true;
    }
    void SetTimer(uint32_t, uint32_t) override {}
    void KillTimer(uint32_t) override {}
    void Sleep(uint32_t) override {}
    int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons) override {
        // Only an exclamation box with OK alone counts as plain; another icon or button set shows
        // in the event text. The answer is OK in each case.
        const bool plain = icon == BoxIcon::Exclamation && buttons == BoxButtons::Ok;
        events.push_back((plain ? "box: " : "other box: ") + text);
        return kIdOk;
    }
    void SetControlText(int id, const std::string& text) override {
        if (id == kIdStatus) {
            events.push_back("status: " + text);
        }
    }
    std::string GetControlText(int) override { return {}; }
    void EnableControl(int id, bool enable) override {
        if (id == kIdOk) {
            events.push_back(enable ? "Close enabled" : "Close disabled");
        }
    }
    void ProgressSetRange(int, int32_t, int32_t) override {}
    void ProgressSetStep(int, int32_t) override {}
    void ProgressSetPos(int, int32_t) override {}
    void ProgressDeltaPos(int, int32_t) override {}
    uint16_t SystemLanguageId() override { return 1033; }
    std::unique_ptr<IHostFile> OpenFile(const std::string& name, std::string& error) override {
        // Recorded before the lookup, so failed attempts are listed too.
        opened.push_back(name);
        auto it = files.find(name);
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
            return names; // the only pattern the installer lists
        }
        for (const auto& [name, file] : files) {
            // Every held name is listed, in the map's sorted order.
            names.push_back(name);
        }
        return names;
    }
    bool CreateInstanceGuard(const std::string&) override { return true; }

    std::map<std::string, File> files;
    std::vector<std::string> events;
    std::vector<uint32_t> posted;
    std::vector<std::string> opened;
};

} // namespace qvz
