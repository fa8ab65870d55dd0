/*
 * Turns the recorded events of a run into JSON text, one object per line. Each object starts with
 * the event's time and name, then come the fields that its kind uses. The small name functions
 * supply fixed strings for the enums, so the output doesn't depend on their numeric values.
 */
#include "testing/rig/TranscriptJson.h"

#include "host/WindowIds.h"
#include "text/HexNumbers.h"

#include <nlohmann/json.hpp>

namespace qvz {

namespace {

using Json = nlohmann::ordered_json;

const char* KindName(SimEventKind kind) {
    switch (kind) {
    case SimEventKind::Box:
        return "box";
    case SimEventKind::Status:
        return "status";
    case SimEventKind::Send:
        return "send";
    case SimEventKind::Receive:
        return "receive";
    case SimEventKind::Bar:
        return "bar";
    case SimEventKind::CloseButton:
        return "close_button";
    case SimEventKind::DeviceChange:
        return "device_change";
    case SimEventKind::End:
        return "end";
    case SimEventKind::CloseAttempt:
        return "close_attempt";
    }
    // Reached only by a value outside the cases above. As the switch has no default, a compiler
    // can warn when a new kind has no name here.
    return "";
}

const char* IconName(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information:
        return "information";
    case BoxIcon::Exclamation:
        return "exclamation";
    case BoxIcon::Stop:
        return "stop";
    }
    return "";
}

const char* OpName(BarOp op) {
    switch (op) {
    case BarOp::Range:
        return "range";
    case BarOp::Step:
        return "step";
    case BarOp::Pos:
        return "pos";
    case BarOp::Delta:
        return "delta";
    }
    return "";
}

const char* ReasonName(EndReason reason) {
    switch (reason) {
    case EndReason::Closed:
        return "closed";
    case EndReason::Idle:
        return "idle";
    case EndReason::Limit:
        return "limit";
    }
    return "";
}

} // namespace

std::string TranscriptLine(const SimEvent& e) {
    // Keys come out in the order they are assigned; the library's default `json` type would sort
    // them and put "event" before "t".
    Json line;
    line["t"] = e.t;
    line["event"] = KindName(e.kind);
    switch (e.kind) {
    case SimEventKind::Box:
        line["text"] = e.text;
        line["icon"] = IconName(e.icon);
        line["buttons"] = e.buttons == BoxButtons::OkCancel ? "okcancel" : "ok";
        if (e.answer == kIdOk) {
            line["answer"] = "ok";
        } else if (e.answer == kIdCancel) {
            line["answer"] = "cancel";
        } else {
            line["answer"] = nullptr; // still open when the run stopped
        }
        break;
    case SimEventKind::Status:
        line["text"] = e.text;
        break;
    case SimEventKind::Send:
    case SimEventKind::Receive:
        line["hex"] = HexBytes(e.bytes.data(), e.bytes.size());
        break;
    case SimEventKind::Bar:
        // An id other than kIdAllBar comes out as "data". The three numbers are written whatever
        // the operation is.
        line["bar"] = e.bar == kIdAllBar ? "all" : "data";
        line["op"] = OpName(e.op);
        line["lo"] = e.lo;
        line["hi"] = e.hi;
        line["value"] = e.value;
        break;
    case SimEventKind::CloseButton:
        line["enabled"] = e.enabled;
        break;
    case SimEventKind::DeviceChange:
        break;
    case SimEventKind::End:
        line["reason"] = ReasonName(e.reason);
        break;
    case SimEventKind::CloseAttempt:
        line["taken"] = e.taken;
        break;
    }
    // Indent -1 keeps the object on one line, and line breaks inside a text are escaped, so an
    // event can't spread over several lines. Non-ASCII text stays UTF-8; with `replace`, invalid
    // bytes become U+FFFD, where the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteTranscript(std::ostream& out, const std::vector<SimEvent>& events) {
    for (const SimEvent& e : events) {
        out << TranscriptLine(e) << '\n';
    }
}

} // namespace qvz
