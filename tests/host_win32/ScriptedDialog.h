/*
 * Provides the dialog client used by the tests of the real window host. Each callback writes its
 * log entry before running its hook, so events set off inside a hook are logged after the one that
 * caused them. An unset hook is skipped, and no command closes the dialog by itself.
 */
#pragma once

#include "host/Host.h"
#include "host/win32/WinApi.h"

#include <functional>
#include <string>
#include <vector>

namespace qvz {

// An IDialogClient whose reactions the test gives; it logs every call in order.
class ScriptedDialog final : public IDialogClient {
public:
    std::function<void()> onInit;
    std::function<void(uint32_t)> onCommand;
    std::function<void(uint32_t)> onTimer;
    int deviceChangeResult = 0;
    std::vector<std::string> log;

    bool OnInitDialog() override {
        log.push_back("init");
        if (onInit) {
            onInit();
        }
        return false;
    }
    void OnCommand(uint32_t id) override {
        log.push_back("command " + std::to_string(id));
        if (onCommand) {
            onCommand(id);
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
        return deviceChangeResult;
    }
    void OnDestroy() override { log.push_back("destroy"); }
};

// Must run before a dialog holding a "msctls_progress32" control is created, since creation fails
// when a control's class is unknown.
inline void RegisterProgressClass() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}

} // namespace qvz
