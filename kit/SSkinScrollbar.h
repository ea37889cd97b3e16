// Scrollbar skins. The picture is a grid: columns are the parts (arrow
// up/left, arrow down/right, thumb, rail), rows the four states of the
// vertical bar, optionally followed by four rows for the horizontal bar.
#pragma once
#include "kit/SSkinImgList.h"

namespace SOUI {

enum ScrollBarPart : int { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_THUMBTRACK = 2, SB_RAIL = 3 };

class SSkinScrollbar : public SSkinImgFrame {
    SOUI_CLASS_NAME_EX(SSkinScrollbar, SSkinImgFrame, u"scrollbar", ::SOUI::Skin)
public:
    virtual void DrawScrollBar(SRenderTarget* rt, const CRect& rc, int part, int state, bool vertical, BYTE alpha);
    // Width of a vertical bar (height of a horizontal one).
    int GetBarSize() const;
    CSize GetSkinSize() const override;

protected:
    CRect PartRect(int part, int state, bool vertical) const;
};

// A scrollbar skin that has only the vertical rows.
class SSkinVScrollbar : public SSkinScrollbar {
    SOUI_CLASS_NAME_EX(SSkinVScrollbar, SSkinScrollbar, u"vscrollbar", ::SOUI::Skin)
};

// The scrollbar skin under the tag "newScrollbar" (kept lower-cased as the
// registry key); the same drawing.
class SSkinNewScrollbar : public SSkinScrollbar {
    SOUI_CLASS_NAME_EX(SSkinNewScrollbar, SSkinScrollbar, u"newScrollbar", ::SOUI::Skin)
};

// Base of animated skins.
class SSkinAni : public SSkinImgList {
    SOUI_CLASS_NAME_EX(SSkinAni, SSkinImgList, u"skinani", ::SOUI::Skin)
};

// Animated picture skin. Only still pictures (PNG) are decoded here; each
// state of the strip is one frame.
class SSkinGif : public SSkinAni {
    SOUI_CLASS_NAME_EX(SSkinGif, SSkinAni, u"gif", ::SOUI::Skin)
};

}  // namespace SOUI
