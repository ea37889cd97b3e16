// What the main window hands to the pad controller: its initialisation and
// detachment, commands, timers and the kit events the window does not handle
// itself, and stopping the effect that plays.
#pragma once
#include "kit/KitTypes.h"

namespace SOUI {
class SHostWnd;
class EventArgs;
}  // namespace SOUI

class IEffectPad {
public:
    virtual ~IEffectPad() = default;
    // Builds the pad in the host, registers the hotkeys, installs the filter.
    virtual void InitEffectPad(SOUI::SHostWnd* host, SOUI::HWND hwnd) = 0;
    // Removes the filter, unregisters the hotkeys, closes the tip bubble.
    virtual void DetachEffectPad() = 0;
    virtual void OnPadCommand(UINT id, UINT code, SOUI::SHostWnd* host) = 0;
    // Non-zero when the timer was the pad's.
    virtual BOOL OnPadTimer(SOUI::UINT_PTR id) = 0;
    // Non-zero when the event was handled.
    virtual BOOL OnPadEvent(SOUI::EventArgs* evt) = 0;
    virtual void StopPadPlayback() = 0;
};
