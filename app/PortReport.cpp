#include "app/PortReport.h"

#include "log/InstallLog.h"

namespace qvz {

namespace {

std::string Outcome(const PortOpenReport& report, int deviceId) {
    if (report.Opened() && deviceId != -1) {
        return "opened as device " + std::to_string(deviceId);
    }
    if (!report.named) {
        return report.failure.call != nullptr
                   ? std::string("not opened: no memory for ") + report.failure.call
                   : "not opened: missing, no port has that name";
    }
    const OpenFailure& failure = report.failure;
    if (failure.call == nullptr) {
        return "not opened";
    }
    if (failure.result == kMmNoError) {
        return std::string("not opened: ") + failure.call + " did not come in time";
    }
    std::string text = "not opened: ";
    if (failure.result == kMmAllocated) {
        text += "busy, another program holds it; ";
    }
    return text + failure.call + " said " + LogQuoted(report.errorText) + " (error " +
           std::to_string(failure.result) + ")";
}

} // namespace

std::string DescribePortOpen(const char* direction, const std::string& name,
                             const PortOpenReport& report, int deviceId) {
    std::string present;
    for (const std::string& port : report.present) {
        present += (present.empty() ? "" : ", ") + LogQuoted(port);
    }
    return std::string(direction) + " port " + LogQuoted(name) + " " + Outcome(report, deviceId) +
           "; " + direction + " ports present: " + (present.empty() ? "none" : present);
}

} // namespace qvz
