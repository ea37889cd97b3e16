/*
 * Implements the combo box, whose list box is built from XML and held by the combo. While the
 * combo is open, the list moves into an SDropDownWnd pop-up, and it is taken back on close. The
 * selection lives in m_curSel and is mirrored into the caption or the edit box. The drop button
 * keeps its own hover, pushed and disabled bits in m_btnState. DropDown and CloseUp form a pair:
 * DropDown adds the reference the pop-up's tree holds, and CloseUp removes the list, releases that
 * reference and destroys the pop-up.
 */
#include "kit/SComboBox.h"

#include "kit/SApplication.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"

#include <algorithm>

namespace SOUI {

namespace {
// Upper bound for the "dropHeight" attribute.
constexpr int kMaxDropHeight = 4000;
}

// ---------------------------------------------------------------- drop-down

SDropDownWnd::SDropDownWnd(SComboBox* owner) : m_owner(owner)
{
    // The pop-up's layout is an empty "root" under "SOUI"; DropDown inserts the list into that
    // root.
    pugi::xml_document doc;
    doc.append_child("SOUI").append_child("root");
    SetLayoutXml(doc.child("SOUI"));
}

LRESULT SDropDownWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Losing activation and a close request both go through the owner's CloseUp. CloseUp detaches
    // this window first, so later such messages fall to the default handling.
    if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE && m_owner) {
        m_owner->CloseUp();
        return 0;
    }
    if (msg == WM_CLOSE && m_owner) {
        m_owner->CloseUp();
        return 0;
    }
    return SHostWnd::DefWindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------- combo box

SComboBox::~SComboBox()
{
    // Detaches and destroys any open pop-up, so it never keeps a pointer to this combo.
    CloseUp();
}

bool SComboBox::SetAttribute(const WString& name, const WString& value, bool loading)
{
    SApplication* app = SApplication::getSingletonPtr();
    // A missing or unreadable "dropDown" means 1, not editable. "dropHeight" is clamped to
    // 1..4000: "9999" gives 4000 and "0" gives 1.
    if (name == u"dropDown")
        m_dropDown = ToInt(value, 1) != 0;
    else if (name == u"dropHeight")
        m_dropHeight = std::clamp(ToInt(value, 200), 1, kMaxDropHeight);
    else if (name == u"curSel")
        m_initSel = ToInt(value, -1);
    else if (name == u"btnSkin")
        m_pSkinBtn = app ? app->GetSkin(value) : nullptr;
    else if (name == u"animateTime")
        ;  // the pop-up opens at once
    else
        return SComboBase::SetAttribute(name, value, loading);
    // Only changes after loading request a repaint.
    if (!loading)
        Invalidate();
    return true;
}

int SComboBox::OnCreate(void*)
{
    if (!m_pSkinBtn)
        if (SApplication* app = SApplication::getSingletonPtr())
            m_pSkinBtn = app->GetSkin(u"_skin.sys.dropbtn");
    return 0;
}

void SComboBox::OnInitFinished(pugi::xml_node node)
{
    SComboBase::OnInitFinished(node);
    // An editable combo gets its rich edit child before the list is made. The edit is filled from
    // the selection only after the list exists.
    if (!m_dropDown)
        if (SApplication* app = SApplication::getSingletonPtr()) {
            if (auto* edit = sobj_cast<SRichEdit>(app->CreateWindowByName(u"richedit"))) {
                InsertChild(edit);
                edit->SSendMessage(WM_CREATE);
                m_edit = edit;
            }
        }
    // A missing list is logged, not fatal. Afterwards GetCount is 0, SetCurSel fails and DropDown
    // does nothing.
    if (!CreateListBox(node))
        ZR5_LOG("combo box [%s]: no drop-down list", U8(GetName()).c_str());
    if (m_edit && GetCurSel() >= 0)
        m_edit->SetWindowText(GetLBText(GetCurSel()));
}

bool SComboBox::CreateListBox(pugi::xml_node node)
{
    SApplication* app = SApplication::getSingletonPtr();
    SWindow* w = app ? app->CreateWindowByName(u"listbox") : nullptr;
    auto* list = sobj_cast<SListBox>(w);
    if (!list) {
        // A window of another class is released so it does not leak.
        if (w)
            w->Release();
        return false;
    }
    // The combo holds the list's reference; while closed the list is in no tree, but keeps the
    // combo's container.
    m_list.Attach(list);
    list->SetContainer(m_container);
    list->InitFromXml(node.child("liststyle"));
    // Makes the list fill its parent, the pop-up's root.
    list->SetAttribute(u"pos", u"0,0,-0,-0", true);
    list->SetAttribute(u"hotTrack", u"1", true);
    list->SetOwner(this);
    list->SetID(kListId);
    return true;
}

bool SComboBox::SetCurSel(int index, bool notify)
{
    // The list checks the index first; on failure the combo's selection and text stay as they
    // were.
    if (!m_list || !m_list->SetCurSel(index))
        return false;
    const int old = m_curSel;
    m_curSel = index;
    // -1 clears the caption; both m_text and m_rawText get the row's text.
    m_rawText = m_text = index >= 0 ? m_list->GetText(index) : WString();
    if (m_edit)
        m_edit->SetWindowText(m_text);
    Invalidate();
    // Choosing the row that is already selected fires nothing.
    if (notify && old != index) {
        EventCBSelChange evt(this, index);
        FireEvent(evt);
    }
    return true;
}

CRect SComboBox::GetDropBtnRect() const
{
    CRect rc = GetClientRect();
    CSize s = m_pSkinBtn ? m_pSkinBtn->GetSkinSize() : CSize{};
    // Example: a 120x24 client with no sized skin gets a 24x24 button at the right edge. A skin's
    // size is capped to the client rect.
    const int w = s.cx > 0 ? std::min(s.cx, rc.Width()) : std::min(rc.Height(), rc.Width());
    const int h = s.cy > 0 ? std::min(s.cy, rc.Height()) : rc.Height();
    const int top = rc.top + (rc.Height() - h) / 2;
    return {rc.right - w, top, rc.right, top + h};
}

CRect SComboBox::GetTextRect() const
{
    CRect rc = SComboBase::GetTextRect();
    // max keeps the text rect from inverting when the button covers the whole width.
    rc.right = std::max(rc.left, GetDropBtnRect().left);
    return rc;
}

void SComboBox::OnRelayout(const CRect& rc)
{
    SComboBase::OnRelayout(rc);
    if (m_edit)
        m_edit->OnRelayout(GetTextRect());
}

int SComboBox::KitBtnIndex(DWORD s)
{
    if (s & (WndState_PushDown | WndState_Check))
        return 2;
    return (s & WndState_Hover) ? 1 : 0;
}

void SComboBox::OnPaint(SRenderTarget* rt)
{
    // The caption is drawn only when a row is selected and no edit box shows it.
    if (GetCurSel() >= 0 && !m_edit)
        DrawText(rt, m_text, GetTextRect(), GetTextAlign());
    if (IsFocused() && m_drawFocusRect)
        DrawFocus(rt);
    if (m_pSkinBtn)
        m_pSkinBtn->DrawByIndex(rt, GetDropBtnRect(), KitBtnIndex(m_btnState));
}

void SComboBox::SetBtnState(DWORD add, DWORD remove)
{
    // Example: Hover|PushDown with Hover removed gives PushDown. An unchanged state skips the
    // repaint.
    const DWORD s = (m_btnState & ~remove) | add;
    if (s == m_btnState)
        return;
    m_btnState = s;
    InvalidateRect(GetDropBtnRect());
}

void SComboBox::OnStateChanged(DWORD oldState, DWORD newState)
{
    // Copies the disabled bit into the button state: added when newly disabled, removed when
    // enabled again.
    if ((oldState ^ newState) & WndState_Disable)
        SetBtnState(newState & WndState_Disable, ~newState & WndState_Disable);
    SComboBase::OnStateChanged(oldState, newState);
}

void SComboBox::OnLButtonDown(UINT, CPoint)
{
    if (m_focusable)
        SetFocus();
    // Each press toggles the pop-up.
    if (IsDroppedDown())
        CloseUp();
    else
        DropDown();
}

// Empty on purpose, so a release never reaches the base handler.
void SComboBox::OnLButtonUp(UINT, CPoint) {}

void SComboBox::OnMouseMove(UINT, CPoint pt)
{
    GetDropBtnRect().PtInRect(pt) ? SetBtnState(WndState_Hover, 0) : SetBtnState(0, WndState_Hover);
}

void SComboBox::OnMouseLeave()
{
    SetBtnState(0, WndState_Hover);
    SComboBase::OnMouseLeave();
}

BOOL SComboBox::OnMouseWheel(UINT flags, short delta, CPoint pt)
{
    if (IsDroppedDown() && m_list)
        return m_list->SSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(flags, delta), MAKELPARAM(pt.x, pt.y)) != 0;
    // Example: a delta of 240 is 2 notches, moving the selection from 5 to 3, clamped to
    // 0..count-1. A delta under 120 does nothing.
    const int notches = delta / WHEEL_DELTA;
    if (notches == 0 || GetCount() == 0)
        return FALSE;
    const int sel = std::clamp(GetCurSel() - notches, 0, GetCount() - 1);
    SetCurSel(sel, true);
    return TRUE;
}

BOOL SComboBox::OnKeyDown(UINT vk, UINT, UINT)
{
    if (IsDroppedDown() && m_list)
        return m_list->SSendMessage(WM_KEYDOWN, vk, 0) != 0;
    if (vk == VK_F1 + 3) {  // F4
        DropDown();
        return TRUE;
    }
    // Closed, it steps through its items without pages.
    const int n = GetCount();
    // An unmapped key gives no value and returns FALSE, so it goes on. With no rows a mapped key
    // is still swallowed.
    const auto sel = SelectionAfterKey(vk, GetCurSel(), n, -1);
    if (!sel)
        return FALSE;
    if (n > 0)
        SetCurSel(*sel, true);
    return TRUE;
}

void SComboBox::DropDown()
{
    SApplication* app = SApplication::getSingletonPtr();
    // Does nothing when already open, with no list, container or application, or when disabled.
    if (IsDroppedDown() || !m_list || !m_container || !app || IsDisabled(true))
        return;
    CSimpleWnd* host = FromHandle(m_container->GetHostHwnd());
    if (!host)
        return;
    const CRect hostRc = host->GetWindowRect();
    const CRect work = app->GetBackend().GetWorkArea();
    const int rows = std::max(1, GetCount());
    // Example: 3 rows of 20 with padding 2+2 gives 64, then capped by dropHeight.
    const int want = rows * m_list->GetItemHeight() + m_list->GetPadding().top + m_list->GetPadding().bottom;
    const int h = std::clamp(want, 1, m_dropHeight);
    const int w = std::max(1, m_rect.Width());
    const int x = hostRc.left + m_rect.left;
    int y = hostRc.top + m_rect.bottom;
    // Opens above only when it overflows below and fits above; otherwise it stays below, even if
    // cut off.
    if (y + h > work.bottom && hostRc.top + m_rect.top - h >= work.top)
        y = hostRc.top + m_rect.top - h;
    auto* wnd = new SDropDownWnd(this);
    if (!wnd->Create(host->GetHwnd(), WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, x, y, w, h)) {
        // Creation failed, so the pop-up is deleted here directly.
        delete wnd;
        return;
    }
    m_dropWnd = wnd;
    m_list->AddRef();  // the pop-up's tree takes this reference
    wnd->GetRoot()->InsertChild(m_list);
    wnd->UpdateLayoutNow();
    // The list's highlight starts at the committed selection.
    m_list->SetCurSel(GetCurSel());
    SetBtnState(WndState_PushDown, 0);
    wnd->ShowWindow(SW_SHOW);
    wnd->SetFocus(m_list->GetSwnd());
}

void SComboBox::CloseUp()
{
    SDropDownWnd* wnd = m_dropWnd;
    if (!wnd)
        return;
    // Cleared and detached first, so messages sent while the pop-up is destroyed do not re-enter
    // CloseUp.
    m_dropWnd = nullptr;
    wnd->Detach();
    if (SWindow* root = wnd->GetRoot(); root && m_list && root->RemoveChild(m_list))
        m_list->Release();  // the tree's reference
    if (m_list) {
        m_list->SetContainer(m_container);
        // The list returns to the combo's container, and its highlight is reset to the committed
        // selection.
        m_list->SetCurSel(GetCurSel());
    }
    SetBtnState(0, WndState_PushDown);
    wnd->DestroyWindow();  // it deletes itself after its final message
}

void SComboBox::OnListItemChosen(SListBox*, int index)
{
    // Closes before selecting, so the selection event fires with the pop-up already gone.
    CloseUp();
    SetCurSel(index, true);
}

void SComboBox::OnListCancel(SListBox*)
{
    CloseUp();
}

void SComboBox::OnDestroy()
{
    CloseUp();
    SComboBase::OnDestroy();
}

}  // namespace SOUI
