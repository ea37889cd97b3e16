/*
 * Helpers that do nothing and return false on a null skin. Callers fall back to the caption alone,
 * the kit window's size, or the kit focus rectangle.
 */
#include "controls/QeImageButtonPaint.h"

using namespace SOUI;

namespace qe_image_button {

void PaintMark(SRenderTarget* rt, SSkinObjBase* mark, const CRect& client, int stateIndex)
{
    // A layout that names a missing skin gets the caption alone.
    if (mark)
        mark->DrawByIndex(rt, client, stateIndex);
}

bool MarkSize(SSkinObjBase* mark, CSize& size)
{
    if (!mark)
        return false;
    CSize s = mark->GetSkinSize();
    // A size of zero in either direction counts as none: 16×0 returns false and leaves size as it
    // was.
    if (s.cx == 0 || s.cy == 0)
        return false;
    size = s;
    return true;
}

bool PaintFocusSkin(SRenderTarget* rt, SSkinObjBase* focusSkin, const CRect& client)
{
    if (!focusSkin)
        return false;
    focusSkin->DrawByIndex(rt, client, 0);
    return true;
}

}  // namespace qe_image_button
