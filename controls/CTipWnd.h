// The tip bubble: a skinned host window (layout "LAYOUT:XML_TOOLTIP") that
// shows one short message with its bottom-left corner at a screen point for
// a given time, then destroys and deletes itself. There is at most one in
// the process: showing another message reuses the bubble that is up. It
// never takes the focus and stays on top. UI thread only.
#pragma once
#include "kit/SHostWnd.h"

namespace SOUI {

class CTipWnd : public SHostWnd {
public:
    static constexpr UINT_PTR kHideTimerId = 100;
    // Which corner of the bubble sits on the anchor point.
    enum Corner : int { TopLeft = 0, BottomLeft = 1, TopRight = 2, BottomRight = 3 };

    // Shows text (through the translator) for ms milliseconds with the
    // bubble's bottom-left corner at (x, y). Returns the timer's result, 0
    // when no bubble could be made.
    static UINT_PTR ShowTip(int x, int y, const WString& text, UINT ms);
    // Closes the bubble now, if there is one.
    static void CloseTip();
    // The live bubble, or nullptr.
    static CTipWnd* Current() { return s_current; }
    // The layout every new bubble is made from; set once at start-up.
    static void SetLayoutName(const WString& name) { LayoutName() = name; }

    CTipWnd();
    CPoint Anchor() const { return {m_anchorX, m_anchorY}; }
    int AnchorCorner() const { return m_corner; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    // Deletes the object once its window is gone.
    void OnFinalMessage(HWND hwnd) override;

private:
    ~CTipWnd() override = default;
    static WString& LayoutName();

    int m_anchorX = 0;
    int m_anchorY = 0;
    // Before the first ShowTip stores it: the corner ShowTip always uses,
    // so a size change during creation already grows upwards.
    int m_corner = BottomLeft;
    static CTipWnd* s_current;
};

}  // namespace SOUI
