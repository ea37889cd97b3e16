/*
 * Implements tab pages and the tab control that shows one of them. A page keeps its untranslated
 * title so that a language change can translate it again. The control counts and indexes only its
 * page children. It lays out tab items in a row, or in a column when left-aligned, offset by
 * tabPos, and fills the rest of its client area with the pages, of which only the current one is
 * visible. A click selects a tab through SetCurSel, which fires the change event, and mouse moves
 * track the hovered tab for painting.
 */
#include "kit/STabCtrl.h"

#include "kit/SApplication.h"

namespace SOUI {

bool STabPage::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"title") {
        SApplication* app = SApplication::getSingletonPtr();
        // When an application exists, the title first goes through the UI definition's named
        // strings; SetTitle then translates the result.
        SetTitle(app ? app->GetUiDef().Strings().Get(value) : value);
        return true;
    }
    return SWindow::SetAttribute(name, value, loading);
}

void STabPage::SetTitle(const WString& t)
{
    // The raw title is kept so that OnLanguageChanged can translate it again.
    m_rawTitle = t;
    m_title = TranslateText(t);
    if (m_parent)
        m_parent->Invalidate();
}

void STabPage::OnLanguageChanged()
{
    m_title = TranslateText(m_rawTitle);
    SWindow::OnLanguageChanged();
}

bool STabCtrl::SetAttribute(const WString& name, const WString& value, bool loading)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (name == u"curSel")
        m_nCurrentPage = ToInt(value);
    else if (name == u"tabAlign")
        m_bLeftAlign = ToLower(value) == u"left";
    else if (name == u"tabHeight")
        m_nTabHeight = ToCoord(value, 24);
    else if (name == u"tabWidth")
        m_nTabWidth = ToCoord(value, 64);
    else if (name == u"tabInterSize")
        m_nTabInterSize = ToCoord(value);
    else if (name == u"tabPos") {
        auto f = ParseCoordList(value);
        // A single value sets only x and puts y at 0; an empty list leaves the position unchanged.
        if (f.size() >= 2)
            m_ptTabPos = {f[0], f[1]};
        else if (f.size() == 1)
            m_ptTabPos = {f[0], 0};
    } else if (name == u"tabSkin")
        m_pSkinTab = app ? app->GetSkin(value) : nullptr;
    else if (name == u"tabInterSkin")
        m_pSkinInter = app ? app->GetSkin(value) : nullptr;
    else
        return SWindow::SetAttribute(name, value, loading);
    // Changes made after loading relayout and repaint at once; while loading, both steps are
    // skipped.
    if (!loading)
        RequestRelayout(), Invalidate();
    return true;
}

int STabCtrl::GetItemCount() const
{
    int n = 0;
    for (SWindow* c : m_children)
        n += c->IsClass(u"page") ? 1 : 0;
    return n;
}

STabPage* STabCtrl::GetItem(int index) const
{
    for (SWindow* c : m_children)
        if (c->IsClass(u"page") && index-- == 0)
            return static_cast<STabPage*>(c);
    return nullptr;
}

CRect STabCtrl::GetItemRect(int index) const
{
    CRect rc = GetClientRect();
    if (m_bLeftAlign) {
        // Left-aligned tabs stack downward by tab height plus the gap. The product is computed in
        // long long and then clamped, so a large index cannot overflow int.
        int top = ClampCoord(rc.top + m_ptTabPos.y + static_cast<long long>(index) * (m_nTabHeight + m_nTabInterSize));
        return {rc.left + m_ptTabPos.x, top, rc.left + m_ptTabPos.x + m_nTabWidth, top + m_nTabHeight};
    }
    // In a horizontal strip with width 64, gap 4 and tabPos.x 0, tab 2 starts at client left +
    // 136.
    int left = ClampCoord(rc.left + m_ptTabPos.x + static_cast<long long>(index) * (m_nTabWidth + m_nTabInterSize));
    return {left, rc.top + m_ptTabPos.y, left + m_nTabWidth, rc.top + m_ptTabPos.y + m_nTabHeight};
}

CRect STabCtrl::GetPageRect() const
{
    CRect rc = GetClientRect();
    // The page area is what lies past the strip: with tabPos.y 0 and tab height 24, pages start 24
    // below the client top. The gap and the other tabPos coordinate play no part.
    if (m_bLeftAlign)
        rc.left += m_ptTabPos.x + m_nTabWidth;
    else
        rc.top += m_ptTabPos.y + m_nTabHeight;
    return rc;
}

void STabCtrl::OnInitFinished(pugi::xml_node)
{
    int n = GetItemCount();
    // An out-of-range curSel falls back to the first page; with no pages, the loop shows nothing.
    if (m_nCurrentPage < 0 || m_nCurrentPage >= n)
        m_nCurrentPage = 0;
    for (int i = 0; i < n; ++i)
        GetItem(i)->SetVisible(i == m_nCurrentPage, false);
}

void STabCtrl::OnRelayout(const CRect& rc)
{
    // The rect is stored before GetPageRect, which starts from the client rectangle. Children are
    // placed here without the base class's arrange pass.
    m_rect = rc;
    CRect page = GetPageRect();
    const CRect* prev = nullptr;
    CRect prevRect;
    for (SWindow* c : m_children) {
        // Pages fill the page area; other children use their own pos there.
        CRect r = c->IsClass(u"page") ? page : SLayout::PlaceAbsolute(c, page, prev);
        c->OnRelayout(r);
        // prev points at a copy kept outside the loop, so the next absolute placement can refer to
        // the previous child's rectangle.
        prevRect = r;
        prev = &prevRect;
    }
}

bool STabCtrl::SetCurSel(int index)
{
    int n = GetItemCount();
    // An index out of range returns false; reselecting the current page returns true and fires no
    // event.
    if (index < 0 || index >= n)
        return false;
    int old = m_nCurrentPage;
    if (old == index)
        return true;
    m_nCurrentPage = index;
    // Visibility is switched before the event fires, so handlers already see the new page and the
    // new GetCurSel.
    for (int i = 0; i < n; ++i)
        GetItem(i)->SetVisible(i == index, false);
    RequestRelayout();
    Invalidate();
    EventTabSelChanged evt(this, old, index);
    FireEvent(evt);
    return true;
}

int STabCtrl::HitItem(CPoint pt) const
{
    for (int i = 0, n = GetItemCount(); i < n; ++i)
        if (GetItemRect(i).PtInRect(pt))
            return i;
    return -1;
}

void STabCtrl::OnPaint(SRenderTarget* rt)
{
    UINT fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    for (int i = 0, n = GetItemCount(); i < n; ++i) {
        CRect rc = GetItemRect(i);
        // The current tab draws in state 2 even while hovered; a hovered tab uses 1 and every
        // other tab uses 0.
        int state = i == m_nCurrentPage ? 2 : i == m_nHoverTab ? 1 : 0;
        if (m_pSkinTab)
            m_pSkinTab->DrawByIndex(rt, rc, state);
        rt->DrawText(GetItem(i)->GetTitle(), rc, GetFont(), GetTextColor(state), fmt);
        // Separators are drawn only between tabs and only when the gap is positive, filling the
        // gap that follows this tab along the strip.
        if (m_pSkinInter && i + 1 < n && m_nTabInterSize > 0) {
            CRect inter = m_bLeftAlign ? CRect{rc.left, rc.bottom, rc.right, rc.bottom + m_nTabInterSize}
                                       : CRect{rc.right, rc.top, rc.right + m_nTabInterSize, rc.bottom};
            m_pSkinInter->DrawByIndex(rt, inter, 0);
        }
    }
}

void STabCtrl::OnLButtonDown(UINT, CPoint pt)
{
    int i = HitItem(pt);
    if (i >= 0)
        SetCurSel(i);
}

void STabCtrl::OnMouseMove(UINT, CPoint pt)
{
    int i = HitItem(pt);
    // Repaints only when the hovered tab changes, not on every move.
    if (i != m_nHoverTab) {
        m_nHoverTab = i;
        Invalidate();
    }
}

void STabCtrl::OnMouseLeave()
{
    // Hover is cleared first, so the next paint draws no tab as hovered.
    m_nHoverTab = -1;
    SWindow::OnMouseLeave();
}

}  // namespace SOUI
