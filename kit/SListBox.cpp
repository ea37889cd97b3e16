/*
 * Keeps a list box's rows, its selection, its hot row and its first visible row, and draws them
 * and handles input for them. Row geometry comes from m_top, m_itemHeight and the client height;
 * GetVisibleRows, GetItemRect and HitTestItem all derive from these. SetTopIndex keeps m_top
 * between 0 and the row count minus the visible rows. Mouse and keyboard input end in SetCurSel,
 * SetHot and Choose. Choose reports to the owner if one is set, and otherwise fires the window's
 * command.
 */
#include "kit/SListBox.h"

#include "kit/SApplication.h"
#include "kit/StringUtil.h"

#include <algorithm>

namespace SOUI {

namespace {
constexpr int kWheelRows = 3;
constexpr int kMaxItemHeight = 1000;
constexpr int kScrollThumbWidth = 6;
}  // namespace

int SListBox::AddString(const WString& text, int icon, LPARAM data, int index)
{
    if (index < 0 || index > GetCount())
        index = GetCount();
    m_items.insert(m_items.begin() + index, Item{text, icon, data});
    // Keeps the same row selected when a row is inserted at or above it.
    if (m_curSel >= index)
        ++m_curSel;
    RequestRelayout();
    Invalidate();
    return index;
}

bool SListBox::DeleteString(int index)
{
    if (index < 0 || index >= GetCount())
        return false;
    m_items.erase(m_items.begin() + index);
    if (m_curSel == index)
        m_curSel = -1;
    else if (m_curSel > index)
        --m_curSel;
    m_hot = -1;
    // Re-clamps the first visible row now that the list is shorter.
    SetTopIndex(m_top);
    Invalidate();
    return true;
}

void SListBox::DeleteAll()
{
    m_items.clear();
    m_curSel = m_hot = -1;
    m_top = 0;
    Invalidate();
}

const SListBox::Item* SListBox::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? &m_items[index] : nullptr;
}

WString SListBox::GetText(int index) const
{
    const Item* it = GetItem(index);
    return it ? it->text : WString();
}

LPARAM SListBox::GetItemData(int index) const
{
    const Item* it = GetItem(index);
    return it ? it->data : 0;
}

bool SListBox::SetCurSel(int index)
{
    // -1 clears the selection and skips EnsureVisible.
    if (index < -1 || index >= GetCount())
        return false;
    if (index != m_curSel) {
        m_curSel = index;
        Invalidate();
    }
    if (index >= 0)
        EnsureVisible(index);
    return true;
}

int SListBox::GetVisibleRows() const
{
    // A client height of 95 with rows of 20 shows 4 rows; a list box shorter than one row still
    // counts 1.
    return std::max(1, m_rect.Height() / m_itemHeight);
}

void SListBox::SetTopIndex(int index)
{
    // 10 rows with 4 visible allow a first row of at most 6.
    const int maxTop = std::max(0, GetCount() - GetVisibleRows());
    index = std::clamp(index, 0, maxTop);
    if (index != m_top) {
        m_top = index;
        Invalidate();
    }
}

void SListBox::EnsureVisible(int index)
{
    // A row above the view becomes the first visible row; a row below it becomes the last.
    if (index < m_top)
        SetTopIndex(index);
    else if (index >= m_top + GetVisibleRows())
        SetTopIndex(index - GetVisibleRows() + 1);
}

CRect SListBox::GetItemRect(int index) const
{
    if (index < m_top || index >= m_top + GetVisibleRows() || index >= GetCount())
        return {};
    CRect rc = GetClientRect();
    rc.top += (index - m_top) * m_itemHeight;
    rc.bottom = rc.top + m_itemHeight;
    // Rows lose the scroll rail's width whenever there are more rows than fit.
    if (GetCount() > GetVisibleRows())
        rc.right -= kScrollThumbWidth;
    return rc;
}

int SListBox::HitTestItem(CPoint pt) const
{
    if (!GetClientRect().PtInRect(pt))
        return -1;
    const int i = m_top + (pt.y - GetClientRect().top) / m_itemHeight;
    // The row-rectangle check rejects points over the scroll rail and points below the last row.
    return i < GetCount() && GetItemRect(i).PtInRect(pt) ? i : -1;
}

bool SListBox::SetAttribute(const WString& name, const WString& value, bool loading)
{
    SApplication* app = SApplication::getSingletonPtr();
    // Colour values go through the application's colour table when an application exists;
    // otherwise they are parsed as literals.
    auto color = [app](const WString& v) { return app ? app->GetUiDef().Colors().Get(v) : ParseColorLiteral(v); };
    // Row height stays within 1 to 1000.
    if (name == u"itemHeight")
        m_itemHeight = std::clamp(ToInt(value, 20), 1, kMaxItemHeight);
    else if (name == u"hotTrack")
        m_hotTrack = ToInt(value) != 0;
    else if (name == u"iconSkin")
        m_iconSkin = app ? app->GetSkin(value) : nullptr;
    else if (name == u"itemSkin")
        m_itemSkin = app ? app->GetSkin(value) : nullptr;
    else if (name == u"colorItemBkgnd")
        m_colorItemBkgnd = color(value);
    else if (name == u"colorItemHotBkgnd")
        m_colorItemHotBkgnd = color(value);
    else if (name == u"colorItemSelBkgnd")
        m_colorItemSelBkgnd = color(value);
    else if (name == u"colorSelText")
        m_colorSelText = color(value);
    else
        return SWindow::SetAttribute(name, value, loading);
    // After loading, a changed attribute repaints at once.
    if (!loading)
        Invalidate();
    return true;
}

CSize SListBox::GetDesiredSize(int)
{
    int w = 0;
    for (const Item& it : m_items)
        w = std::max(w, SRenderTarget::MeasureText(it.text, GetFont()).cx);
    const int icon = m_iconSkin ? m_iconSkin->GetSkinSize().cx + 4 : 0;
    // Width is the widest text plus 8 pixels, plus the icon width and its 4-pixel gap. The width
    // hint is ignored, and the height fits every row.
    return {w + icon + 8 + m_padding.left + m_padding.right,
            GetCount() * m_itemHeight + m_padding.top + m_padding.bottom};
}

void SListBox::OnPaint(SRenderTarget* rt)
{
    const int last = std::min(GetCount(), m_top + GetVisibleRows());
    for (int i = m_top; i < last; ++i)
        DrawItem(rt, i, GetItemRect(i));
    if (GetCount() > GetVisibleRows()) {
        // Where the visible rows lie in the whole list.
        CRect rail = GetClientRect();
        rail.left = rail.right - kScrollThumbWidth;
        rt->FillRect(rail, RGBA(0xf0, 0xf0, 0xf0, 255));
        const long long h = rail.Height();
        CRect thumb = rail;
        // With a rail 120 high and rows 2 to 6 of 12 visible, the thumb runs from 20 to 60.
        thumb.top = rail.top + static_cast<int>(h * m_top / GetCount());
        thumb.bottom = rail.top + static_cast<int>(h * last / GetCount());
        rt->FillRect(thumb, RGBA(0xa8, 0xa8, 0xa8, 255));
    }
    // An owned list leaves out the focus rectangle.
    if (IsFocused() && m_drawFocusRect && m_owner == nullptr)
        DrawFocus(rt);
}

void SListBox::DrawItem(SRenderTarget* rt, int index, const CRect& rc)
{
    const Item& it = m_items[index];
    const bool sel = index == m_curSel;
    const bool hot = index == m_hot;
    // An item skin replaces all three background colours; selection wins over hot.
    if (m_itemSkin)
        m_itemSkin->DrawByIndex(rt, rc, sel ? 2 : hot ? 1 : 0);
    else if (sel)
        rt->FillRect(rc, m_colorItemSelBkgnd);
    else if (hot)
        rt->FillRect(rc, m_colorItemHotBkgnd);
    else if (m_colorItemBkgnd != CR_INVALID)
        rt->FillRect(rc, m_colorItemBkgnd);
    CRect text = rc;
    text.left += 4;
    if (m_iconSkin) {
        const CSize s = m_iconSkin->GetSkinSize();
        const int top = rc.top + (rc.Height() - s.cy) / 2;
        m_iconSkin->DrawByIndex(rt, CRect{text.left, top, text.left + s.cx, top + s.cy}, it.icon);
        text.left += s.cx + 4;
    }
    // The selection text colour is used only over the selection colour, not over a skin.
    const COLORREF color = sel && !m_itemSkin ? m_colorSelText : GetTextColor(0);
    rt->DrawText(it.text, text, GetFont(), color, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void SListBox::SetHot(int index)
{
    if (index == m_hot)
        return;
    m_hot = index;
    Invalidate();
}

void SListBox::Choose(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    SetCurSel(index);
    if (m_owner)
        m_owner->OnListItemChosen(this, index);
    else
        FireCommand();
}

void SListBox::OnLButtonDown(UINT flags, CPoint pt)
{
    SWindow::OnLButtonDown(flags, pt);
    // An owned list does not select on press; it acts only on release.
    if (!m_owner) {
        const int i = HitTestItem(pt);
        if (i >= 0)
            SetCurSel(i);
    }
}

void SListBox::OnLButtonUp(UINT flags, CPoint pt)
{
    // Read before the push-down state is cleared. A release with no press on this list chooses
    // nothing, and neither does a release outside every row.
    const bool pressed = (m_state & WndState_PushDown) != 0;
    ReleaseCapture();
    ModifyState(0, WndState_PushDown, true);
    if (pressed)
        Choose(HitTestItem(pt));
    (void)flags;
}

void SListBox::OnMouseMove(UINT, CPoint pt)
{
    if (m_hotTrack)
        SetHot(HitTestItem(pt));
}

void SListBox::OnMouseLeave()
{
    SetHot(-1);
    SWindow::OnMouseLeave();
}

BOOL SListBox::OnMouseWheel(UINT, short delta, CPoint)
{
    // Integer division: less than one notch returns FALSE and leaves the view unchanged. Each
    // notch of positive delta scrolls 3 rows towards the top.
    const int notches = delta / WHEEL_DELTA;
    if (notches == 0)
        return FALSE;
    SetTopIndex(m_top - notches * kWheelRows);
    return TRUE;
}

// From no selection, Up and Down both land on row 0. Page Down from row 3 with a page of 4 in 10
// rows gives 7. With a count of 0, Down and End give -1.
std::optional<int> SelectionAfterKey(UINT vk, int sel, int count, int page)
{
    switch (vk) {
    case VK_UP:
        return std::max(0, sel - 1);
    case VK_DOWN:
        return std::min(count - 1, sel + 1);
    case VK_HOME:
        return 0;
    case VK_END:
        return count - 1;
    case VK_PRIOR:
        if (page >= 0)
            return std::max(0, sel - page);
        break;
    case VK_NEXT:
        if (page >= 0)
            return std::min(count - 1, std::max(0, sel) + page);
        break;
    }
    return std::nullopt;
}

BOOL SListBox::OnKeyDown(UINT vk, UINT, UINT)
{
    switch (vk) {
    case VK_RETURN:
        // Enter and Escape are always consumed, even with nothing selected or no owner.
        if (m_curSel >= 0)
            Choose(m_curSel);
        return TRUE;
    case VK_ESCAPE:
        if (m_owner)
            m_owner->OnListCancel(this);
        return TRUE;
    }
    const int n = GetCount();
    const auto sel = SelectionAfterKey(vk, m_curSel, n, GetVisibleRows());
    if (!sel)
        return FALSE;
    // In an empty list the key is consumed but nothing changes.
    if (n > 0) {
        SetCurSel(*sel);
        // Keyboard movement clears the mouse's hot row.
        SetHot(-1);
    }
    return TRUE;
}

}  // namespace SOUI
