#include "host/WindowIds.h"
#include "host/terminal/TerminalHost.h"

namespace qvz {

void TerminalHost::SetControlText(int controlId, const std::string& text) {
    m_texts[controlId] = text;
    if (controlId == kIdStatus) {
        m_window.status = text;
        Redraw();
    }
}

std::string TerminalHost::GetControlText(int controlId) {
    auto it = m_texts.find(controlId);
    return it == m_texts.end() ? std::string() : it->second;
}

void TerminalHost::EnableControl(int controlId, bool enable) {
    if (controlId != kIdOk) {
        return;
    }
    m_window.closeEnabled = enable;
    Redraw();
    // Close enabled after a run has ended: it stopped with the window open. What happened is
    // in the install log; say where it is.
    if (enable && m_runEnded && !m_logNamed) {
        m_logNamed = true;
        const std::filesystem::path log = InstallLogPath();
        if (!log.empty()) {
            m_view.Notice("The install stopped; its log: " + log.string());
        }
    }
}

BarState* TerminalHost::Bar(int controlId) {
    if (controlId == kIdAllBar) {
        return &m_window.all;
    }
    if (controlId == kIdDataBar) {
        return &m_window.data;
    }
    return nullptr;
}

void TerminalHost::ProgressSetRange(int controlId, int32_t lo, int32_t hi) {
    if (BarState* bar = Bar(controlId)) {
        SetBarRange(*bar, lo, hi);
        Redraw();
    }
}

void TerminalHost::ProgressSetStep(int controlId, int32_t step) {
    if (BarState* bar = Bar(controlId)) {
        bar->step = step;
    }
}

void TerminalHost::ProgressSetPos(int controlId, int32_t pos) {
    if (BarState* bar = Bar(controlId)) {
        SetBarPos(*bar, pos);
        Redraw();
    }
}

void TerminalHost::ProgressDeltaPos(int controlId, int32_t delta) {
    if (BarState* bar = Bar(controlId)) {
        MoveBarPos(*bar, delta);
        Redraw();
    }
}

} // namespace qvz
