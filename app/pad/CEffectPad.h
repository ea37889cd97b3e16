// The main window's pad: the pad controller CUIEventHandler, plus the tray
// menu's commands, which the bare pad carries out until the controller has
// a command handler of its own.
#pragma once
#include "app/pad/CBarePad.h"
#include "app/pad/CUIEventHandler.h"

class CEffectPad : public IEffectPad {
public:
    CEffectPad(CMoodApp& app, const WString& layout);

    void InitEffectPad(SOUI::SHostWnd* host, SOUI::HWND hwnd) override;
    void DetachEffectPad() override;
    void OnPadCommand(UINT id, UINT code, SOUI::SHostWnd* host) override;
    BOOL OnPadTimer(SOUI::UINT_PTR id) override;
    BOOL OnPadEvent(SOUI::EventArgs* evt) override;
    void StopPadPlayback() override;

    CUIEventHandler& Controller() { return m_controller; }

    // The pad's remote switch: the frame goes to the open card with the
    // command's own timing (5 attempts of 100 ms). TRUE when the card
    // answered; the pad does not look at it.
    static BOOL SendRemoteSwitch(CMoodApp& app, const CUIEventHandler::DeviceFrame& frame);

private:
    CUIEventHandler m_controller;
    CBarePad m_commands;
};
