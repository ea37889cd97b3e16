// Plain text ("text") and the caption bar that drags its host ("caption").
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

// Text takes no mouse input of its own (msgTransparent="0" gives it back):
// a label on a caption band leaves the band draggable, a label over a
// button leaves the button clickable.
class SStatic : public SWindow {
    SOUI_CLASS_NAME(SStatic, SWindow, u"text")
public:
    SStatic() { m_msgTransparent = true; }
};

class SCaption : public SWindow {
    SOUI_CLASS_NAME(SCaption, SWindow, u"caption")
protected:
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;

private:
    bool m_dragging = false;
    CPoint m_dragStart;  // client point of the press
};

}  // namespace SOUI
