/*
 * Carries text, enabling and progress changes to the dialog's child controls. Each call looks its
 * control up again by id in the current window, so no control handle outlives the dialog. Without
 * a window the setters do nothing and the text query returns an empty string.
 */
#include "host/win32/Win32Host.h"

#include "host/WindowIds.h"
#include "host/win32/ResourceIds.h"
#include "host/win32/TextConversion.h"

namespace qvz {

// The host's ids and the resource ids are separate constants; a mismatch stops the build instead
// of sending changes to the wrong control.
static_assert(QVZ_IDC_ALL_BAR == kIdAllBar && QVZ_IDC_DATA_BAR == kIdDataBar &&
              QVZ_IDC_STATUS == kIdStatus && IDOK == kIdOk && IDCANCEL == kIdCancel);

HWND Win32Host::Control(int controlId) const {
    HWND window = Window();
    return window == nullptr ? nullptr : GetDlgItem(window, controlId);
}

LRESULT Win32Host::SendToControl(int controlId, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = Control(controlId);
    // A missing control also gives 0, so the result cannot show whether the message was delivered.
    return control == nullptr ? 0 : SendMessageW(control, message, wParam, lParam);
}

void Win32Host::SetControlText(int controlId, const std::string& text) {
    HWND window = Window();
    if (window == nullptr) {
        return;
    }
    SetDlgItemTextW(window, controlId, Utf8ToWide(text).c_str());
    // Shown at once, even when the user-interface thread stays busy afterwards.
    UpdateWindow(GetDlgItem(window, controlId));
}

std::string Win32Host::GetControlText(int controlId) {
    HWND control = Control(controlId);
    if (control == nullptr) {
        return {};
    }
    // One extra place holds the terminating null: "Ready" has length 5, gets a buffer of 6 and is
    // cut back to 5.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    const int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return WideToUtf8(text);
}

void Win32Host::EnableControl(int controlId, bool enable) {
    HWND control = Control(controlId);
    if (control == nullptr) {
        return;
    }
    EnableWindow(control, enable ? TRUE : FALSE);
    // Repaints now instead of waiting for the message loop.
    UpdateWindow(control);
}

void Win32Host::ProgressSetRange(int controlId, int32_t lo, int32_t hi) {
    // This message takes each limit as a full 32-bit value, where PBM_SETRANGE packs both into 16
    // bits each.
    SendToControl(controlId, PBM_SETRANGE32, static_cast<WPARAM>(lo), static_cast<LPARAM>(hi));
}

void Win32Host::ProgressSetStep(int controlId, int32_t step) {
    SendToControl(controlId, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void Win32Host::ProgressSetPos(int controlId, int32_t pos) {
    SendToControl(controlId, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

void Win32Host::ProgressDeltaPos(int controlId, int32_t delta) {
    SendToControl(controlId, PBM_DELTAPOS, static_cast<WPARAM>(delta), 0);
}

} // namespace qvz
