// The shape every effect-pad host window shares with the main window: it
// owns a pad controller and hands it WM_INITDIALOG, WM_COMMAND, (optionally)
// WM_TIMER and the kit events it does not handle itself; it closes in one
// sequence: detach the pad, hide with the 200 ms animation, then end the
// way the window class ends (destroy, or end the modal loop).
#pragma once
#include "app/pad/IEffectPad.h"
#include "kit/SHostWnd.h"

#include <memory>

template <class HostBase>
class CPadHost : public HostBase {
public:
    static constexpr UINT kMsgReserved = 1125;  // consumed where the map says so
    static constexpr DWORD kCloseAnimationMs = 200;

    IEffectPad& Pad() { return *m_pad; }

    BOOL ProcessWindowMessage(SOUI::HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override
    {
        result = 0;
        switch (msg) {
        case SOUI::WM_INITDIALOG:
            m_pad->InitEffectPad(this, this->m_hWnd);
            return TRUE;
        case SOUI::WM_CLOSE:
            CloseSequence(SOUI::IDCANCEL);
            return TRUE;
        case SOUI::WM_COMMAND:
            m_pad->OnPadCommand(SOUI::LOWORD(wp), SOUI::HIWORD(wp), this);
            return TRUE;
        case SOUI::WM_TIMER:
            if (m_padTimers && m_pad->OnPadTimer(wp))
                return TRUE;
            break;
        case kMsgReserved:
            if (m_consumeReserved)
                return TRUE;
            break;
        default:
            break;
        }
        return HostBase::ProcessWindowMessage(hWnd, msg, wp, lp, result);
    }

protected:
    CPadHost(const WString& layout, std::unique_ptr<IEffectPad> pad, bool padTimers, bool consumeReserved)
        : HostBase(layout), m_pad(std::move(pad)), m_padTimers(padTimers), m_consumeReserved(consumeReserved)
    {
    }

    // Detach, animated hide, then EndHost(code). Runs once per window.
    void CloseSequence(SOUI::INT_PTR code)
    {
        if (!this->m_hWnd || m_closing)
            return;
        m_closing = true;
        m_pad->DetachEffectPad();
        this->AnimateHostWindow(kCloseAnimationMs, SOUI::AW_HIDE | SOUI::AW_CENTER);
        EndHost(code);
        m_closing = false;
    }
    virtual void EndHost(SOUI::INT_PTR code) = 0;

    std::unique_ptr<IEffectPad> m_pad;

private:
    bool m_padTimers;
    bool m_consumeReserved;
    bool m_closing = false;
};
