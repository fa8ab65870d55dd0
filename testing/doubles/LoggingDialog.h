#pragma once

#include "host/Host.h"
#include "host/WindowIds.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvz {

// A dialog for the hosts' own tests: it logs every call and runs a hook per command; Close and
// Cancel end the dialog unless a hook takes them. With `now`, each line begins with the time
// it gives (a virtual clock's).
class LoggingDialog : public IDialogClient {
public:
    explicit LoggingDialog(IHost& host, std::function<uint64_t()> now = {})
        : m_host(host), m_now(std::move(now)) {}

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

    void Log(const std::string& what) {
        log.push_back(m_now ? std::to_string(m_now()) + " " + what : what);
    }
    void Post(uint32_t id) { m_host.PostToMain(kMsgCommand, id, 0); }

private:
    IHost& m_host;
    std::function<uint64_t()> m_now;
};

} // namespace qvz
