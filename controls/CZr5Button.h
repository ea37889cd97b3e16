// The effect pad's button: the kit's image button with a highlight flag.
// While the flag is set the button lays its hover image under the image of
// its actual state, so the effect that is sounding stays marked.
#pragma once
#include "kit/SButton.h"

#include <cstdint>

class CZr5Button : public SOUI::SImageButton {
    SOUI_CLASS_NAME(CZr5Button, SOUI::SImageButton, u"zr5button")
public:
    // Stores the flag (0 or 1) and repaints.
    void SetHighlight(int flag);
    int GetHighlight() const { return m_highlight; }
    // WM_PAINT: nothing at all without a background skin; otherwise the
    // highlight rule, then the kit button's own painting over it.
    void Paint(SOUI::SRenderTarget* rt);

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    // The pad lays the hotkey label over the strip below the button's box
    // (the bottom inset): the focus frame goes round the box only, so it
    // never covers that label.
    void DrawFocus(SOUI::SRenderTarget* rt) override;

private:
    std::int32_t m_highlight = 0;
};
