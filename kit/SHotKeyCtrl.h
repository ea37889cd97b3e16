// The hotkey control ("hotkey"): takes the focus, catches a key pressed with
// the modifiers held at that moment and shows the combination ("Ctrl+",
// "Shift+", "Alt+", then the key's name; "无" for none). Modifier bits are
// those of the system-wide hotkeys (Alt 1, Ctrl 2, Shift 4), so a
// combination passes to the hotkey service without conversion. Backspace or
// Delete alone clears it. The text sits inside the padding ("inset").
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class SHotKeyCtrl : public SWindow {
    SOUI_CLASS_NAME(SHotKeyCtrl, SWindow, u"hotkey")
public:
    static constexpr WORD kModAlt = 1;
    static constexpr WORD kModCtrl = 2;
    static constexpr WORD kModShift = 4;

    SHotKeyCtrl();
    void SetHotKey(WORD virtualKey, WORD modifiers);
    WORD GetVirtualKey() const { return m_vk; }
    WORD GetModifiers() const { return m_mods; }
    // The text shown for the current combination, through the translator.
    WString GetHotKeyText() const;

protected:
    void OnPaint(SRenderTarget* rt) override;
    BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    BOOL OnChar(UINT, UINT, UINT) override { return TRUE; }
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;

private:
    static WORD HeldModifiers();

    WORD m_vk = 0;
    WORD m_mods = 0;
    // Modifiers held while no key has been pressed yet (shown as typed).
    WORD m_pending = 0;
};

}  // namespace SOUI
