// Picture windows: "img" draws its skin (state "iconIndex"); "gifplayer"
// shows an animated skin's frames in turn.
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SImageWnd, SWindow, u"img")
public:
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    CSize GetDesiredSize(int widthHint) override;

protected:
    BOOL OnEraseBkgnd(SRenderTarget*) override { return TRUE; }
    void OnPaint(SRenderTarget* rt) override;
    int m_iconIndex = 0;
};

// Draws like "img" but its tag chain is "gifplayer", "window".
class SGifPlayer : public SImageWnd {
    SOUI_CLASS_NAME(SGifPlayer, SWindow, u"gifplayer")
protected:
    int OnCreate(void*) override;
    void OnTimer(UINT id) override;
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    int m_frameMs = 100;
};

}  // namespace SOUI
