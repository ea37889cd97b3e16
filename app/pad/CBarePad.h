// The pad controller's window duties without the pad itself: the tray
// menu's "Show" (7) and "Exit" (10) commands and the start-up timer 1011
// that takes the top-most state away again. The main window runs with it
// where no effect pad is built.
#pragma once
#include "app/pad/IEffectPad.h"

class CBarePad : public IEffectPad {
public:
    static constexpr UINT kCmdShow = 7;
    static constexpr UINT kCmdExit = 10;
    static constexpr SOUI::UINT_PTR kTopMostTimer = 1011;

    void InitEffectPad(SOUI::SHostWnd* host, SOUI::HWND hwnd) override;
    void DetachEffectPad() override;
    void OnPadCommand(UINT id, UINT code, SOUI::SHostWnd* host) override;
    BOOL OnPadTimer(SOUI::UINT_PTR id) override;
    BOOL OnPadEvent(SOUI::EventArgs*) override { return FALSE; }
    void StopPadPlayback() override {}

private:
    SOUI::HWND m_hwnd = nullptr;
};
