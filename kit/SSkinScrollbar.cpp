/*
 * Cuts a scrollbar picture into a grid of four part columns and draws one cell with the frame
 * margins kept.
 */
#include "kit/SSkinScrollbar.h"

namespace SOUI {

CSize SSkinScrollbar::GetSkinSize() const
{
    if (!m_image)
        return {};
    // A height that is a multiple of 8 means eight rows (vertical then horizontal), otherwise
    // four; a 64x64 picture gives 16x8 cells.
    int rows = m_image->Height() >= 8 && (m_image->Height() % 8) == 0 ? 8 : 4;
    return {m_image->Width() / 4, m_image->Height() / rows};
}

int SSkinScrollbar::GetBarSize() const
{
    CSize s = GetSkinSize();
    return s.cx > 0 ? s.cx : 12;
}

CRect SSkinScrollbar::PartRect(int part, int state, bool vertical) const
{
    CSize s = GetSkinSize();
    int rows = m_image && m_image->Height() / std::max(1, s.cy) >= 8 ? 8 : 4;
    // States clamp to 0..3. Horizontal bars use rows 4..7 only when there are eight rows, and
    // otherwise reuse the vertical rows.
    int row = std::clamp(state, 0, 3) + (!vertical && rows == 8 ? 4 : 0);
    int col = std::clamp(part, 0, 3);
    return {col * s.cx, row * s.cy, (col + 1) * s.cx, (row + 1) * s.cy};
}

void SSkinScrollbar::DrawScrollBar(SRenderTarget* rt, const CRect& rc, int part, int state, bool vertical, BYTE alpha)
{
    if (!m_image)
        return;
    rt->DrawImageFrame(*m_image, PartRect(part, state, vertical), m_margin, rc, alpha);
}

}  // namespace SOUI
