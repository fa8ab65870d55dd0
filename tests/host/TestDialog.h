/*
 * Supplies a scripted dialog client for tests that run on the simulated host. The host calls its
 * overrides, and each call is logged first and then passed to the matching hook, so entries made
 * by a hook follow the entry of the call that ran it. Post() feeds commands back through the
 * host's queue.
 */
#pragma once

#include "host/Host.h"
#include "host/WindowIds.h"
#include "host/sim/SimHost.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qvz::test {

// A dialog that logs every call with its virtual time and runs a hook per command. Close and
// Cancel end the dialog unless a hook takes them.
class TestDialog : public IDialogClient {
public:
    explicit TestDialog(SimHost& host) : m_host(host) {}

    std::function<void()> onInit;
    std::map<uint32_t, std::function<void()>> onCommand;
    std::function<void(uint32_t)> onTimer;
    std::vector<std::string> log;

    bool OnInitDialog() override {
        Log("init");
        if (onInit) {
            onInit();
        }
        return true;
    }
    void OnCommand(uint32_t id) override {
        Log("cmd " + std::to_string(id));
        // A hook found here replaces the default, so a hook on kIdOk or kIdCancel must call
        // EndDialog itself if the dialog is to end.
        if (auto hook = onCommand.find(id); hook != onCommand.end()) {
            hook->second();
        } else if (id == kIdOk || id == kIdCancel) {
            m_host.EndDialog(static_cast<int>(id));
        }
    }
    void OnTimer(uint32_t id) override {
        Log("timer " + std::to_string(id));
        if (onTimer) {
            onTimer(id);
        }
    }
    int OnDeviceChange(uint32_t eventType, uintptr_t data) override {
        Log("device " + std::to_string(eventType) + " " + std::to_string(data));
        return 0;
    }
    void OnDestroy() override { Log("destroy"); }

    // Timer 3 firing at virtual time 250 gives "250 timer 3".
    void Log(const std::string& what) { log.push_back(std::to_string(m_host.Now()) + " " + what); }
    void Post(uint32_t id) { m_host.PostToMain(kMsgCommand, id, 0); }

private:
    SimHost& m_host;
};

} // namespace qvz::test
