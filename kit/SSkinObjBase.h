// Skins: pictures that a window draws in one of its states. The state index
// of a window is chosen by the window (normally 0 normal, 1 hover, 2 pushed,
// 3 disabled); the skin decides what each index looks like.
#pragma once
#include "kit/SRenderTarget.h"
#include "kit/SObject.h"

namespace SOUI {

class SSkinObjBase : public SObject {
    SOUI_CLASS_NAME_EX(SSkinObjBase, SObject, u"skinbase", ::SOUI::Skin)
public:
    // Draws the state with the skin's own opacity.
    void DrawByIndex(SRenderTarget* rt, const CRect& rc, int index) { DrawByIndex(rt, rc, index, GetAlpha()); }
    // Draws the state with the given opacity (0..255).
    virtual void DrawByIndex(SRenderTarget* rt, const CRect& rc, int index, BYTE alpha)
    {
        _DrawByIndex(rt, rc, index, alpha);
    }
    BYTE GetAlpha() const { return m_alpha; }
    void SetAlpha(BYTE a) { m_alpha = a; }
    // Size of one state's picture.
    virtual CSize GetSkinSize() const { return {}; }
    virtual int GetStates() const { return 1; }
    // The part of rc that the state's picture covers when drawn there. A
    // picture may keep a see-through border (room for a shadow, items that
    // overlap): what is drawn round the skin, such as a focus frame, goes
    // round this part. The whole of rc by default.
    virtual CRect GetDrawnRect(const CRect& rc, int index) const
    {
        (void)index;
        return rc;
    }
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;

protected:
    virtual void _DrawByIndex(SRenderTarget*, const CRect&, int, BYTE) {}
    BYTE m_alpha = 255;
};

// The state index that windows use for a skin: disabled 3, else pushed or
// checked 2, else hover 1, else 0.
int StateToIndex(DWORD state);

}  // namespace SOUI
