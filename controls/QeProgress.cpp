/*
 * Replaces the kit's painting on WM_PAINT. It draws the ground skin over the whole client area,
 * then the position skin over the share of the range the value has reached.
 */
#include "controls/QeProgress.h"

using namespace SOUI;

BOOL QeProgress::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    if (msg == WM_PAINT) {
        Paint(reinterpret_cast<SRenderTarget*>(wp));
        return TRUE;
    }
    return SProgress::ProcessSwndMessage(msg, wp, lp, result);
}

void QeProgress::Paint(SRenderTarget* rt)
{
    CRect rc = GetClientRect();
    if (m_pSkinBg)
        m_pSkinBg->DrawByIndex(rt, rc, 0);
    // At or below the minimum only the ground is drawn.
    if (m_nValue <= m_nMinValue || !m_pSkinPos)
        return;
    // The products are computed in 64 bits so that the value span times the pixel length cannot
    // overflow. Example: min 0, max 100, value 25, width 200 gives bar.right = left + 50. A
    // vertical bar grows up from the bottom.
    long long s = static_cast<long long>(m_nValue) - m_nMinValue;
    long long d = static_cast<long long>(m_nMaxValue) - m_nMinValue;
    if (d <= 0)
        return;  // an empty range has no position to draw
    CRect bar = rc;
    if (m_bVertical)
        bar.top = rc.bottom - static_cast<int>(s * (rc.bottom - rc.top) / d);
    else
        bar.right = rc.left + static_cast<int>(s * (rc.right - rc.left) / d);
    m_pSkinPos->DrawByIndex(rt, bar, 0);
}
