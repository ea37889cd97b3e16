// Scroll view ("scrollview"): children laid out on a view that can be larger
// than the window ("viewSize"; -1 follows the content), scrolled by the
// wheel ("scrollSpeed" pixels a notch) and by a vertical scrollbar.
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class SScrollView : public SWindow {
    SOUI_CLASS_NAME(SScrollView, SWindow, u"scrollview")
public:
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    CRect GetClientRect() const override;
    CRect GetChildrenLayoutRect() const override;
    void OnRelayout(const CRect& rc) override;
    CSize GetViewSize() const { return m_viewActual; }
    CPoint GetViewOrigin() const { return m_ptOrigin; }
    void SetViewOrigin(CPoint pt);
    bool HasVScrollBar() const { return m_showVBar; }

protected:
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnPaint(SRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    CRect BarRect() const;
    CRect ThumbRect() const;
    int BarWidth() const;
    void ArrangeView();

    CSize m_viewSize{-1, -1};
    CSize m_viewActual;
    CPoint m_ptOrigin;
    int m_scrollSpeed = 20;
    bool m_showVBar = false;
    bool m_dragThumb = false;
    int m_dragStartY = 0;
    int m_dragStartOrigin = 0;
    SAutoRefPtr<SSkinObjBase> m_pSbSkin;
};

}  // namespace SOUI
