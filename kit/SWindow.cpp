/*
 * Implements a node of the window tree. Each window holds its children, registers a handle with
 * the application and keeps state bits, text and style. Messages reach virtual handlers through
 * SSendMessage and ProcessSwndMessage, and RenderTree and HitTest walk the tree for painting and
 * mouse input. Events run local handlers and then bubble to the parent, or at the root to the
 * container. The container pointer is copied to the whole subtree and, together with the window
 * handle, carries focus, capture, redraw, relayout and timers.
 */
#include "kit/SWindow.h"

#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "platform/Log.h"

namespace SOUI {

SWindow::SWindow()
{
    // The handle registered here is what the container uses for focus, capture and timers.
    if (SApplication* app = SApplication::getSingletonPtr())
        m_swnd = app->RegisterSwnd(this);
}

SWindow::~SWindow()
{
    for (SWindow* c : m_children) {
        // Children lose their parent pointer before the tree's reference is released, so a child
        // still referenced elsewhere keeps no dangling parent.
        c->m_parent = nullptr;
        c->Release();
    }
    m_children.clear();
    if (SApplication* app = SApplication::getSingletonPtr())
        app->UnregisterSwnd(m_swnd);
}

// ---------------------------------------------------------------- tree

void SWindow::SetContainer(ISwndContainer* c)
{
    m_container = c;
    for (SWindow* child : m_children)
        child->SetContainer(c);
}

SWindow* SWindow::GetChild(int index) const
{
    // Returns nullptr for an index out of range.
    return index >= 0 && index < GetChildrenCount() ? m_children[index] : nullptr;
}

SWindow* SWindow::GetPrevSibling() const
{
    if (!m_parent)
        return nullptr;
    auto& sib = m_parent->m_children;
    auto it = std::find(sib.begin(), sib.end(), this);
    // Returns nullptr for the first child, for a window not found among its parent's children, and
    // for a window without a parent.
    return it == sib.begin() || it == sib.end() ? nullptr : *(it - 1);
}

void SWindow::InsertChild(SWindow* child, SWindow* after)
{
    if (!child)
        return;
    // Parent and container are set before insertion. No reference is added: the caller's reference
    // becomes the tree's, which DestroyChild or the destructor releases.
    child->m_parent = this;
    child->SetContainer(m_container);
    auto it = after ? std::find(m_children.begin(), m_children.end(), after) : m_children.end();
    // A found sibling means inserting right after it; a null or unknown sibling appends the child.
    if (it != m_children.end())
        ++it;
    m_children.insert(it, child);
    RequestRelayout();
}

bool SWindow::RemoveChild(SWindow* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    // Removal does not release the child; that is left to the caller.
    m_children.erase(it);
    child->m_parent = nullptr;
    RequestRelayout();
    return true;
}

bool SWindow::DestroyChild(SWindow* child)
{
    if (!child || child->m_parent != this)
        return false;
    // hold keeps the child alive through WM_DESTROY and the release below; it is freed when hold
    // goes out of scope.
    SAutoRefPtr<SWindow> hold(child);
    // WM_DESTROY goes out while the child is still in the tree, so its OnDestroy can destroy its
    // own children and drop capture and focus through the container.
    child->SSendMessage(WM_DESTROY);
    RemoveChild(child);
    child->Release();  // the tree's reference
    Invalidate();
    return true;
}

void SWindow::DestroyAllChildren()
{
    // Each call removes the last child, so the list shrinks from the back.
    while (!m_children.empty())
        DestroyChild(m_children.back());
}

bool SWindow::DestroyWindow()
{
    // A window without a parent cannot be destroyed this way and returns false.
    if (m_parent)
        return m_parent->DestroyChild(this);
    return false;
}

void SWindow::OnDestroy()
{
    // The flag makes a repeated WM_DESTROY a no-op and stops event bubbling from this window.
    if (m_destroyed)
        return;
    m_destroyed = true;
    DestroyAllChildren();
    if (m_container) {
        // The container must not keep capture or focus on a handle that is going away.
        if (m_container->GetCapture() == m_swnd)
            m_container->ReleaseCapture(m_swnd);
        if (m_container->GetFocus() == m_swnd)
            m_container->SetFocus(0);
    }
    // Timers of the window stop by themselves: the host drops a timer whose
    // window handle no longer resolves.
}

SWindow* SWindow::FindChildByID(int id, int depth) const
{
    // depth 0 finds nothing, 1 searches direct children only, and a negative depth is unlimited.
    // All direct children are checked before any subtree is searched.
    if (depth == 0)
        return nullptr;
    for (SWindow* c : m_children)
        if (c->GetID() == id)
            return c;
    for (SWindow* c : m_children)
        if (SWindow* f = c->FindChildByID(id, depth < 0 ? -1 : depth - 1))
            return f;
    return nullptr;
}

SWindow* SWindow::FindChildByName(const WString& name, int depth) const
{
    if (depth == 0 || name.empty())
        return nullptr;
    for (SWindow* c : m_children)
        if (c->GetName() == name)
            return c;
    for (SWindow* c : m_children)
        if (SWindow* f = c->FindChildByName(name, depth < 0 ? -1 : depth - 1))
            return f;
    return nullptr;
}

void SWindow::LogMissById(const char16_t* cls, int id, int depth) const
{
    ZR5_LOG("FindChildByID2 Failed, no window of class [%s] with id of [%d] was found within [%d] levels",
            U8(cls).c_str(), id, depth);
}

void SWindow::LogMissByName(const char16_t* cls, const WString& name, int depth) const
{
    ZR5_LOG("FindChildByName2 Failed, no window of class [%s] with name of [%s] was found within [%d] levels",
            U8(cls).c_str(), U8(name).c_str(), depth);
}

bool SWindow::CreateChildren(pugi::xml_node node)
{
    SApplication* app = SApplication::getSingletonPtr();
    for (auto e : node.children()) {
        if (e.type() != pugi::node_element)
            continue;
        // Elements whose tag names no window class are skipped here.
        SWindow* child = app ? app->CreateWindowByName(U16(e.name())) : nullptr;
        if (!child)
            continue;  // not a window: a subclass may read it
        // The child is inserted before InitFromXml, so during its initialisation it already has a
        // parent and a container.
        InsertChild(child);
        child->InitFromXml(e);
    }
    return true;
}

// ---------------------------------------------------------------- state

DWORD SWindow::ModifyState(DWORD add, DWORD remove, bool update)
{
    DWORD old = m_state;
    // Bits are removed first and then added, so a bit in both masks ends set: for example, add 0x4
    // with remove 0x6 leaves 0x4 set and 0x2 cleared.
    m_state = (m_state & ~remove) | add;
    // An unchanged state fires no event and causes no repaint.
    if (m_state == old)
        return old;
    // Keeps the window alive if a state-changed handler destroys it.
    SAutoRefPtr<SWindow> hold(this);
    OnStateChanged(old, m_state);
    if (update)
        Invalidate();
    return old;
}

void SWindow::OnStateChanged(DWORD oldState, DWORD newState)
{
    EventSwndStateChanged evt(this, oldState, newState);
    FireEvent(evt);
}

void SWindow::SetCheck(bool check)
{
    check ? ModifyState(WndState_Check, 0, true) : ModifyState(0, WndState_Check, true);
}

bool SWindow::IsDisabled(bool checkParent) const
{
    if (m_state & WndState_Disable)
        return true;
    return checkParent && m_parent && m_parent->IsDisabled(true);
}

void SWindow::EnableWindow(bool enable, bool update)
{
    // Enabling and disabling both clear the hover and pushed-down bits.
    enable ? ModifyState(0, WndState_Disable | WndState_Hover | WndState_PushDown, update)
           : ModifyState(WndState_Disable, WndState_Hover | WndState_PushDown, update);
}

bool SWindow::IsVisible(bool checkParent) const
{
    if (m_state & WndState_Invisible)
        return false;
    return !checkParent || !m_parent || m_parent->IsVisible(true);
}

void SWindow::SetVisible(bool visible, bool update)
{
    // Already in the requested state: no message, no relayout.
    if (visible == !(m_state & WndState_Invisible))
        return;
    visible ? ModifyState(0, WndState_Invisible) : ModifyState(WndState_Invisible, 0);
    SSendMessage(WM_SHOWWINDOW, visible ? 1 : 0, 0);
    RequestRelayout();
    if (update) {
        // The parent repaints because a hidden window's own Invalidate does nothing, since
        // InvalidateRect requires visibility.
        if (m_parent)
            m_parent->Invalidate();
        else
            Invalidate();
    }
}

void SWindow::SetFocus()
{
    if (m_container)
        m_container->SetFocus(m_swnd);
}

void SWindow::KillFocus()
{
    // Clears focus only when this window holds it.
    if (m_container && m_container->GetFocus() == m_swnd)
        m_container->SetFocus(0);
}

bool SWindow::IsFocused() const
{
    return m_container && m_container->GetFocus() == m_swnd;
}

void SWindow::SetCapture()
{
    if (m_container)
        m_container->SetCapture(m_swnd);
}

void SWindow::ReleaseCapture()
{
    if (m_container)
        m_container->ReleaseCapture(m_swnd);
}

// ---------------------------------------------------------------- geometry

CRect SWindow::GetTextRect() const
{
    CRect rc = GetClientRect();
    rc.DeflateRect(m_padding);
    return rc;
}

CRect SWindow::GetChildrenLayoutRect() const
{
    CRect rc = GetClientRect();
    rc.DeflateRect(m_padding);
    return rc;
}

void SWindow::OnRelayout(const CRect& rc)
{
    CRect old = m_rect;
    m_rect = rc;
    SLayout::Arrange(this, GetChildrenLayoutRect());
    // Children are arranged on every relayout, but WM_SIZE goes out only when the size changes,
    // with the width in the low word and the height in the high word.
    if (old.Width() != rc.Width() || old.Height() != rc.Height())
        SSendMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
}

CSize SWindow::GetDesiredSize(int widthHint)
{
    CSize s;
    if (!m_children.empty()) {
        s = SLayout::Measure(this);
    } else if (!m_text.empty()) {
        int maxW = -1;
        if (m_multiLines)
            maxW = m_maxWidth > 0 ? m_maxWidth : (widthHint > 0 ? widthHint - m_padding.left - m_padding.right : -1);
        s = SRenderTarget::MeasureText(m_text, GetFont(), maxW);
        if (m_maxWidth > 0)
            s.cx = std::min(s.cx, m_maxWidth);
    } else if (!m_bgSkin) {
        // An empty caption is one line high, as measuring an empty text is
        // on the system, so a row of captions keeps its height.
        s = {0, SRenderTarget::MeasureText(u" ", GetFont()).cy};
    }
    // Padding is added in every case, including an empty window without a skin.
    s.cx += m_padding.left + m_padding.right;
    s.cy += m_padding.top + m_padding.bottom;
    if (m_bgSkin) {
        CSize k = m_bgSkin->GetSkinSize();
        // An empty window takes exactly the skin size, with padding discarded; otherwise the size
        // grows to at least the skin size.
        if (m_children.empty() && m_text.empty())
            s = k;
        else
            s = {std::max(s.cx, k.cx), std::max(s.cy, k.cy)};
    }
    return s;
}

void SWindow::RequestRelayout()
{
    // Only marks the layout dirty in the container; UpdateLayout asks for the layout to run now.
    if (m_container)
        m_container->OnLayoutDirty();
}

void SWindow::UpdateLayout()
{
    if (m_container)
        m_container->UpdateLayoutNow();
}

void SWindow::Invalidate()
{
    InvalidateRect(m_rect);
}

void SWindow::InvalidateRect(const CRect& rc)
{
    // A window that is hidden itself or through an ancestor requests no redraw.
    if (m_container && IsVisible(true))
        m_container->OnRedraw(rc);
}

void SWindow::RenderTree(SRenderTarget* rt, const CRect& dirty)
{
    // Skips windows that are invisible, empty or outside the dirty area.
    if (!IsVisible() || m_rect.IsRectEmpty() || m_rect.Intersect(dirty).IsRectEmpty())
        return;
    SAutoRefPtr<SWindow> hold(this);
    bool layer = m_alpha < 255;
    // A window with alpha below 255 paints its subtree into a layer that is blended with that
    // alpha.
    if (layer)
        rt->PushLayer();
    rt->PushClipRect(m_rect);
    SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(rt));
    SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(rt));
    // Background and paint are clipped to the window rect, and the children to the client rect.
    rt->PushClipRect(GetClientRect());
    // Iterating a copy lets a paint handler change the child list without breaking the loop.
    std::vector<SWindow*> kids = m_children;
    for (SWindow* c : kids)
        c->RenderTree(rt, dirty);
    rt->PopClip();
    rt->PopClip();
    if (layer)
        rt->PopLayer(m_alpha);
}

SWindow* SWindow::HitTest(CPoint pt)
{
    if (!IsVisible() || !m_rect.PtInRect(pt))
        return nullptr;
    // Children are tested only for points in the client rect, last child first because it is drawn
    // on top.
    if (GetClientRect().PtInRect(pt))
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
            if (SWindow* hit = (*it)->HitTest(pt))
                return hit;
    // A message-transparent window returns nullptr, so its parent takes the hit, as with a label
    // on a caption.
    return m_msgTransparent ? nullptr : this;
}

// ---------------------------------------------------------------- text and style

WString SWindow::GetTrCtx() const
{
    // The context is the window's own, else the nearest ancestor's, else the container's, else
    // empty.
    if (!m_trCtx.empty())
        return m_trCtx;
    if (m_parent)
        return m_parent->GetTrCtx();
    return m_container ? m_container->GetTranslatorContext() : WString();
}

WString SWindow::TranslateText(const WString& src) const
{
    return TranslatedText(GetTrCtx(), src);
}

void SWindow::SetWindowText(const WString& text)
{
    // The raw text is kept so OnLanguageChanged can translate it again.
    m_rawText = text;
    m_text = TranslateText(text);
    RequestRelayout();
    Invalidate();
}

void SWindow::SetToolTipText(const WString& tip)
{
    m_rawTip = tip;
    m_tip = TranslateText(tip);
}

void SWindow::OnLanguageChanged()
{
    m_text = TranslateText(m_rawText);
    m_tip = TranslateText(m_rawTip);
    for (SWindow* c : m_children)
        c->OnLanguageChanged();
    RequestRelayout();
    Invalidate();
}

FontInfo SWindow::GetFont() const
{
    SApplication* app = SApplication::getSingletonPtr();
    FontInfo base = app ? app->GetUiDef().DefaultFont() : FontInfo{};
    return base.Derive(m_fontDesc);
}

COLORREF SWindow::GetTextColor(int stateIndex) const
{
    // An index outside 0..3, or a state with no colour set, uses the state-0 colour; for example,
    // an unset hover colour draws as the normal colour.
    if (stateIndex < 0 || stateIndex > 3 || m_colorText[stateIndex] == CR_INVALID)
        return m_colorText[0];
    return m_colorText[stateIndex];
}

void SWindow::SetTextColor(int stateIndex, COLORREF c)
{
    // An index outside 0..3 is ignored, yet the look-changed notice and the repaint still happen.
    if (stateIndex >= 0 && stateIndex < 4)
        m_colorText[stateIndex] = c;
    NotifyLookChanged();
    Invalidate();
}

UINT SWindow::GetTextAlign() const
{
    UINT f = m_align;
    // Multi-line text word-wraps and ignores vertical alignment; single-line text adds it.
    if (m_multiLines)
        f |= DT_WORDBREAK;
    else
        f |= m_valign | DT_SINGLELINE;
    if (m_dotted)
        f |= DT_END_ELLIPSIS;
    return f;
}

// ---------------------------------------------------------------- painting

void SWindow::SetBkgndSkin(SSkinObjBase* skin)
{
    m_bgSkin = skin;
    NotifyLookChanged();
    Invalidate();
}

BOOL SWindow::OnEraseBkgnd(SRenderTarget* rt)
{
    // A skin with more than one state draws the current state; otherwise the background colour is
    // used if set, and with neither nothing is drawn.
    if (m_bgSkin)
        m_bgSkin->DrawByIndex(rt, m_rect, m_bgSkin->GetStates() > 1 ? GetStateIndex() : 0);
    else if (m_colorBkgnd != CR_INVALID)
        rt->FillRect(m_rect, m_colorBkgnd);
    return TRUE;
}

void SWindow::OnPaint(SRenderTarget* rt)
{
    DrawText(rt, m_text, GetTextRect(), GetTextAlign());
    if (IsFocused() && m_drawFocusRect)
        DrawFocus(rt);
}

void SWindow::DrawText(SRenderTarget* rt, const WString& text, CRect rc, UINT format)
{
    rt->DrawText(text, rc, GetFont(), GetTextColor(GetStateIndex()), format);
}

void SWindow::DrawFocus(SRenderTarget* rt)
{
    // Round what the skin draws: a skin with a see-through border (room
    // for its shadow) would leave the frame hanging outside it.
    CRect rc = GetClientRect();
    if (m_bgSkin)
        rc = m_bgSkin->GetDrawnRect(rc, GetStateIndex());
    // The frame is inset by one pixel inside the rectangle.
    rc.InflateRect(-1, -1);
    rt->DrawFocusRect(rc);
}

// ---------------------------------------------------------------- mouse

void SWindow::OnLButtonDown(UINT, CPoint)
{
    if (m_focusable)
        SetFocus();
    // Capture ensures the button-up arrives even if it happens outside the window.
    SetCapture();
    ModifyState(WndState_PushDown, 0, true);
}

void SWindow::OnLButtonUp(UINT, CPoint pt)
{
    ReleaseCapture();
    // A release without a press in this window fires nothing.
    if (!(m_state & WndState_PushDown))
        return;
    ModifyState(0, WndState_PushDown, true);
    // Releasing outside the window cancels the command, so dragging off a button does not click
    // it.
    if (!m_rect.PtInRect(pt))
        return;
    FireCommand();
}

void SWindow::OnMouseHover(UINT, CPoint)
{
    ModifyState(WndState_Hover, 0, true);
}

void SWindow::OnMouseLeave()
{
    ModifyState(0, WndState_Hover, true);
}

// ---------------------------------------------------------------- events

bool SWindow::FireEvent(EventArgs& evt)
{
    SAutoRefPtr<SWindow> hold(this);
    // Local handlers run first; the event goes upward only while bubbleUp is set.
    m_events.FireEvent(evt);
    if (!evt.bubbleUp)
        return evt.handled > 0;
    // A parent gets the event first, and only a root window passes it to the container.
    if (m_parent && !m_destroyed)
        return m_parent->FireEvent(evt);
    // A window destroyed by a handler is out of the tree: its events stop here.
    if (m_container && !m_parent && !m_destroyed)
        return m_container->OnFireEvent(evt);
    return evt.handled > 0;
}

bool SWindow::FireCommand()
{
    EventCmd evt(this);
    return FireEvent(evt);
}

bool SWindow::FireCtxMenu(CPoint pt)
{
    EventCtxMenu evt(this, pt);
    FireEvent(evt);
    return TRUE;
}

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* handled)
{
    // hold keeps the window alive while its handler runs, even if the handler destroys it.
    SAutoRefPtr<SWindow> hold(this);
    LRESULT result = 0;
    BOOL h = ProcessSwndMessage(msg, wp, lp, result);
    if (handled)
        *handled = h;
    return result;
}

BOOL SWindow::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    // Every message is decoded as both a point and a render target; each case uses only what it
    // needs.
    CPoint pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    auto* rt = reinterpret_cast<SRenderTarget*>(wp);
    switch (msg) {
    case WM_CREATE:
        result = OnCreate(reinterpret_cast<void*>(lp));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_ERASEBKGND:
        result = OnEraseBkgnd(rt);
        return TRUE;
    case WM_PAINT:
        OnPaint(rt);
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_MOUSEHOVER:
        OnMouseHover(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return TRUE;
    case WM_MOUSEWHEEL:
        result = OnMouseWheel(LOWORD(wp), GET_WHEEL_DELTA_WPARAM(wp), pt);
        // For the mouse wheel, the handler's result also reports whether the message was handled.
        return static_cast<BOOL>(result);
    case WM_KEYDOWN:
        return OnKeyDown(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
    case WM_CHAR:
        return OnChar(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
    case WM_IME_COMPOSITION:
        return OnComposition();
    case WM_SETFOCUS:
        OnSetFocus();
        return TRUE;
    case WM_KILLFOCUS:
        OnKillFocus();
        return TRUE;
    case WM_TIMER:
        OnTimer(static_cast<UINT>(wp));
        return TRUE;
    case WM_CONTEXTMENU:
        return OnContextMenu(pt);
    case WM_SHOWWINDOW:
        OnShowWindow(wp != 0, static_cast<UINT>(lp));
        return TRUE;
    default:
        // Unknown messages are reported unhandled, with a result of 0.
        return FALSE;
    }
}

bool SWindow::SetTimer(UINT id, UINT ms)
{
    // Timer ids are limited to 0..255 and combined with the window handle into the host timer id;
    // there is no timer without a container.
    if (!m_container || id > 255)
        return false;
    return ::SOUI::SetTimer(m_container->GetHostHwnd(), SwndTimerId(m_swnd, id), ms) != 0;
}

void SWindow::KillTimer(UINT id)
{
    if (m_container)
        ::SOUI::KillTimer(m_container->GetHostHwnd(), SwndTimerId(m_swnd, id));
}

}  // namespace SOUI
