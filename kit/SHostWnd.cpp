/*
 * Hosts a tree of windowless controls in one native window. Create reads the layout and host
 * attributes and creates the window; WM_CREATE then makes the cairo surface and builds the tree.
 * Layout is deferred through m_layoutDirty and done by EnsureLayout before painting, mouse routing
 * and centring. Invalid areas are gathered in m_dirty, and UpdateWindow renders only them into the
 * surface. Capture, focus and hover are kept as SWND handles and resolved through SwndFromHandle,
 * so a destroyed control is never reached through them.
 */
#include "kit/SHostWnd.h"

#include "kit/SApplication.h"
#include "kit/SStatic.h"
#include "kit/WindowApi.h"

#include <algorithm>
#include <functional>

namespace SOUI {

SHostWnd::SHostWnd(const WString& layoutId) : m_layoutId(layoutId)
{
    if (SApplication* app = SApplication::getSingletonPtr())
        app->AddHost(this);
}

SHostWnd::~SHostWnd()
{
    // Destroying the window releases the tree in WM_DESTROY, so the release below only runs when
    // no window was created.
    if (m_hWnd)
        DestroyWindow();
    if (m_root) {
        m_root->Release();
        m_root = nullptr;
    }
    if (m_surface)
        cairo_surface_destroy(m_surface);
    if (SApplication* app = SApplication::getSingletonPtr())
        app->RemoveHost(this);
}

HWND SHostWnd::Create(HWND parent, DWORD style, DWORD exStyle, int x, int y, int cx, int cy)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || m_hWnd)
        return nullptr;
    pugi::xml_node soui;
    if (!m_layoutId.empty()) {
        // A layout id that cannot be loaded, or a layout without a SOUI element, fails Create
        // before any native window exists.
        if (!app->LoadXmlDocument(m_layoutDoc, m_layoutId, u"LAYOUT")) {
            ZR5_LOG("layout [%s] could not be loaded", U8(m_layoutId).c_str());
            return nullptr;
        }
        soui = m_layoutDoc.child("SOUI");
        if (!soui) {
            ZR5_LOG("layout [%s] has no SOUI element", U8(m_layoutId).c_str());
            return nullptr;
        }
    } else {
        // Without a layout id, the document set by SetLayoutXml is used; if none was set, no host
        // attributes are read.
        soui = m_layoutDoc.child("SOUI");
    }
    if (soui)
        OnInitHostAttributes(soui);
    if (cx <= 0 && m_layoutSize.cx > 0)
        cx = m_layoutSize.cx;
    if (cy <= 0 && m_layoutSize.cy > 0)
        cy = m_layoutSize.cy;
    // A size still not positive means the content decides it. For example, cx 0 with layout width
    // -1 creates the window 1 pixel wide, and EnsureLayout then resizes it to the content.
    m_autoWidth = cx <= 0;
    m_autoHeight = cy <= 0;
    if (m_toolWindow)
        exStyle |= WS_EX_TOOLWINDOW;
    WString title = app->GetTranslator().Translate(m_trCtx, m_rawTitle);
    // The tree is built on WM_CREATE, once the window has its handle.
    return CreateNative(title, style, exStyle, x, y, std::max(cx, 1), std::max(cy, 1), parent);
}

void SHostWnd::SetLayoutXml(pugi::xml_node soui)
{
    // Any earlier layout is dropped; the copied element is renamed SOUI, which is the name Create
    // and BuildTree look up.
    m_layoutDoc.reset();
    if (soui)
        m_layoutDoc.append_copy(soui).set_name("SOUI");
}

void SHostWnd::OnInitHostAttributes(pugi::xml_node soui)
{
    SApplication& app = SApplication::getSingleton();
    m_layoutSize = {soui.attribute("width").as_int(-1), soui.attribute("height").as_int(-1)};
    m_rawTitle = app.GetUiDef().Strings().Get(U16(soui.attribute("title").value()));
    // The translation context falls back to the element's name when trCtx is absent.
    m_trCtx = U16(soui.attribute("trCtx") ? soui.attribute("trCtx").value() : soui.attribute("name").value());
    m_appMain = std::string_view(soui.attribute("wndType").value()) == "appMain";
    m_translucent = soui.attribute("translucent").as_int(0) != 0;
    m_sendWheel2Hover = soui.attribute("sendWheel2Hover").as_int(0) != 0;
    // "toolWindow" wins; "toolwindow" is read only as its default.
    m_toolWindow = soui.attribute("toolWindow").as_int(soui.attribute("toolwindow").as_int(0)) != 0;
    auto m = ParseIntList(U16(soui.attribute("margin").value()));
    // A margin is taken only when it has exactly four numbers; otherwise the previous margin
    // stays.
    if (m.size() == 4)
        m_margin = {m[0], m[1], m[2], m[3]};
}

void SHostWnd::BuildTree()
{
    m_root = new SWindow;
    m_root->SetContainer(this);
    pugi::xml_node rootNode = m_layoutDoc.child("SOUI").child("root");
    // Without a root element the tree is a single empty SWindow.
    if (rootNode)
        m_root->InitFromXml(rootNode);
    m_layoutDirty = true;
    EnsureLayout();
}

SWindow* SHostWnd::FindChildByID(int id, int depth) const
{
    if (!m_root)
        return nullptr;
    // Id 0 never matches the root itself, though the search below it still runs.
    return m_root->GetID() == id && id != 0 ? m_root : m_root->FindChildByID(id, depth);
}

SWindow* SHostWnd::FindChildByName(const WString& name, int depth) const
{
    if (!m_root)
        return nullptr;
    return m_root->GetName() == name && !name.empty() ? m_root : m_root->FindChildByName(name, depth);
}

// ---------------------------------------------------------------- layout and paint

void SHostWnd::OnLayoutDirty()
{
    // Layout is deferred until the next paint, mouse event or explicit EnsureLayout; the whole
    // client area is queued for redraw.
    m_layoutDirty = true;
    OutlineMayChange();
    OnRedraw(GetClientRect());
}

void SHostWnd::OnLookChanged()
{
    OutlineMayChange();
}

void SHostWnd::UpdateLayoutNow()
{
    m_layoutDirty = true;
    OutlineMayChange();
    EnsureLayout();
}

void SHostWnd::EnsureLayout()
{
    // m_inLayout stops re-entry from the WM_SIZE that SetWindowPos below sends.
    if (!m_layoutDirty || !m_root || m_inLayout)
        return;
    m_inLayout = true;
    // Cleared before the work, so a control that marks the layout dirty during OnRelayout gets
    // another pass later.
    m_layoutDirty = false;
    if ((m_autoWidth || m_autoHeight) && m_hWnd) {
        // The window takes the size its content asks for.
        CSize want = m_root->GetDesiredSize(m_autoWidth ? -1 : m_rect.Width());
        int cx = m_autoWidth ? std::max(1, want.cx) : m_rect.Width();
        int cy = m_autoHeight ? std::max(1, want.cy) : m_rect.Height();
        if (cx != m_rect.Width() || cy != m_rect.Height())
            SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_root->OnRelayout(GetClientRect());
    m_inLayout = false;
    // After a layout the whole client area is repainted.
    m_dirty = GetClientRect();
    if (m_peer)
        m_peer->Invalidate();
}

void SHostWnd::ResizeSurface()
{
    CRect rc = GetClientRect();
    // An existing surface of the right size is kept, along with what it holds.
    if (m_surface && cairo_image_surface_get_width(m_surface) == rc.Width() &&
        cairo_image_surface_get_height(m_surface) == rc.Height())
        return;
    if (m_surface)
        cairo_surface_destroy(m_surface);
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, rc.Width()), std::max(1, rc.Height()));
    // A new surface is blank, so all of it must be rendered.
    m_dirty = rc;
}

void SHostWnd::OnRedraw(const CRect& rc)
{
    // Areas outside the client rect are dropped before joining the pending region.
    m_dirty = m_dirty.Union(rc.Intersect(GetClientRect()));
    if (m_peer)
        m_peer->Invalidate();
}

void SHostWnd::UpdateWindow()
{
    if (!m_hWnd)
        return;
    EnsureLayout();
    ResizeSurface();
    // A window larger than an image can be (a layout's huge numbers) has a
    // surface in error: nothing can be drawn into it.
    if (m_dirty.IsRectEmpty() || !m_root || cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
        return;
    CRect dirty = m_dirty;
    // Cleared before rendering, so invalidations made while drawing stay queued for the next
    // update.
    m_dirty = {};
    SRenderTarget rt(m_surface);
    rt.PushClipRect(dirty);
    // Only the dirty region is cleared, inside the clip: transparent for a translucent window,
    // white otherwise.
    rt.Clear(m_translucent ? RGBA(0, 0, 0, 0) : RGBA(255, 255, 255, 255));
    m_root->RenderTree(&rt, dirty);
    rt.PopClip();
    cairo_surface_flush(m_surface);
    // What a canvas drew is gone where the window rendered over it.
    if (m_canvasMadeOpaque) {
        OutlineMayChange();
        // The flag stays set until a render covers the whole client rect.
        m_canvasMadeOpaque = dirty != GetClientRect();
    }
}

void SHostWnd::OnCanvasMadeOpaque()
{
    m_canvasMadeOpaque = true;
    OutlineMayChange();
}

void SHostWnd::PaintTo(cairo_t* cr)
{
    // Pending layout and dirty areas are rendered first, so the surface copied is current.
    UpdateWindow();
    if (!m_surface || cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_save(cr);
    cairo_set_source_surface(cr, m_surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// ---------------------------------------------------------------- container

SWindow* SHostWnd::SwndFromHandle(SWND swnd) const
{
    if (!swnd)
        return nullptr;
    SApplication* app = SApplication::getSingletonPtr();
    SWindow* w = app ? app->GetSwnd(swnd) : nullptr;
    // Only controls of this host that are not destroyed are returned; a stale handle yields null.
    return w && w->GetContainer() == this && !w->IsDestroyed() ? w : nullptr;
}

void SHostWnd::ReleaseCapture(SWND swnd)
{
    // Only the holder of the capture can release it.
    if (m_capture == swnd)
        m_capture = 0;
}

void SHostWnd::SetFocus(SWND swnd)
{
    if (swnd == m_focus)
        return;
    SWND old = m_focus;
    // m_focus changes before the notifications, so the old control's WM_KILLFOCUS handler already
    // sees the new focus.
    m_focus = swnd;
    if (SWindow* w = SwndFromHandle(old))
        w->SSendMessage(WM_KILLFOCUS);
    if (SWindow* w = SwndFromHandle(swnd))
        w->SSendMessage(WM_SETFOCUS);
}

bool SHostWnd::OnFireEvent(EventArgs& evt)
{
    m_events.FireEvent(evt);
    // Subscribers go first; a positive handled count keeps the event from _HandleEvent.
    if (evt.handled > 0)
        return true;
    return _HandleEvent(&evt) != FALSE;
}

bool SHostWnd::RegisterTimelineHandler(ITimelineHandler* h)
{
    // The timeline runs on a timer of the native window, so there is none before Create.
    if (!m_hWnd)
        return false;
    if (std::find(m_timeline.begin(), m_timeline.end(), h) != m_timeline.end())
        return true;
    m_timeline.push_back(h);
    // The 10 ms timer starts with the first handler and is killed when the last one leaves.
    if (m_timeline.size() == 1)
        CSimpleWnd::SetTimer(kTimelineTimerId, 10);
    return true;
}

bool SHostWnd::UnregisterTimelineHandler(ITimelineHandler* h)
{
    auto it = std::find(m_timeline.begin(), m_timeline.end(), h);
    if (it == m_timeline.end())
        return false;
    m_timeline.erase(it);
    if (m_timeline.empty() && m_hWnd)
        CSimpleWnd::KillTimer(kTimelineTimerId);
    return true;
}

// ---------------------------------------------------------------- input

void SHostWnd::UpdateHover(SWindow* hover, CPoint pt)
{
    // Hovering is tracked by handle; a repeated hover over the same control sends nothing.
    SWND h = hover ? hover->GetSwnd() : 0;
    if (h == m_hover)
        return;
    SWND old = m_hover;
    m_hover = h;
    if (SWindow* w = SwndFromHandle(old))
        w->SSendMessage(WM_MOUSELEAVE);
    if (SWindow* w = SwndFromHandle(h))
        w->SSendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(pt.x, pt.y));
}

void SHostWnd::RouteMouse(UINT msg, WPARAM wp, LPARAM lp)
{
    // Layout first, so hit testing uses current positions.
    EnsureLayout();
    if (!m_root)
        return;
    CPoint pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    SWindow* capture = SwndFromHandle(m_capture);
    SWindow* hit = m_root->HitTest(pt);
    while (hit && hit->IsDisabled(true) && hit->GetParent())
        hit = nullptr;  // a disabled control takes no input
    // A captured control gets every mouse message, wherever the pointer is.
    SWindow* target = capture ? capture : hit;
    // Holds a reference so the target survives handlers that destroy it.
    SAutoRefPtr<SWindow> hold(target);
    switch (msg) {
    case WM_MOUSEMOVE:
        // While captured, only the capturing control can be hovered, and only while the pointer is
        // inside its rectangle.
        UpdateHover(capture ? (capture->GetWindowRect().PtInRect(pt) ? capture : nullptr) : hit, pt);
        if (target && !target->IsDestroyed())
            target->SSendMessage(WM_MOUSEMOVE, wp, lp);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
        if (target)
            target->SSendMessage(msg, wp, lp);
        break;
    case WM_RBUTTONUP:
        if (target) {
            target->SSendMessage(WM_RBUTTONUP, wp, lp);
            // A context menu follows a right button release, unless the release handler destroyed
            // the control.
            if (!target->IsDestroyed())
                target->SSendMessage(WM_CONTEXTMENU, 0, lp);
        }
        break;
    default:
        break;
    }
}

LRESULT SHostWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CREATE:
        ResizeSurface();
        BuildTree();
        return 0;
    case WM_SIZE:
        OutlineMayChange();
        ResizeSurface();
        // When EnsureLayout itself resized the window it would return early, so the root is relaid
        // out directly in that case.
        if (m_root && !m_inLayout) {
            m_layoutDirty = true;
            EnsureLayout();
        } else if (m_root) {
            m_root->OnRelayout(GetClientRect());
        }
        OnRedraw(GetClientRect());
        return 0;
    case WM_PAINT:
        UpdateWindow();
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        RouteMouse(msg, wp, lp);
        return 0;
    case WM_MOUSELEAVE:
        UpdateHover(nullptr, {});
        return 0;
    case WM_MOUSEWHEEL: {
        EnsureLayout();
        // The hover gets the wheel when sendWheel2Hover is set, otherwise the focus; without a
        // focused control the hover is tried.
        SWindow* w = SwndFromHandle(m_sendWheel2Hover ? m_hover : m_focus);
        if (!w)
            w = SwndFromHandle(m_hover);
        // Passed up the tree until a window takes it.
        for (; w; w = w->GetParent()) {
            SAutoRefPtr<SWindow> hold(w);
            BOOL handled = FALSE;
            LRESULT r = w->SSendMessage(WM_MOUSEWHEEL, wp, lp, &handled);
            // A window must both mark the message handled and return non-zero to stop it from
            // going to its parent.
            if (handled && r)
                break;
        }
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_IME_COMPOSITION:
        if (SWindow* w = SwndFromHandle(m_focus))
            return w->SSendMessage(msg, wp, lp);
        return 0;
    case WM_TIMER:
        if (wp == kTimelineTimerId) {
            // The list is copied so handlers may unregister during the frame; each one is checked
            // again so a handler removed by an earlier one is not called.
            std::vector<ITimelineHandler*> handlers = m_timeline;
            for (ITimelineHandler* h : handlers)
                if (std::find(m_timeline.begin(), m_timeline.end(), h) != m_timeline.end())
                    h->OnNextFrame();
        } else if (IsSwndTimerId(wp)) {
            if (SWindow* w = SwndFromHandle(SwndOfTimerId(wp)))
                w->SSendMessage(WM_TIMER, wp & 0xff);
            else
                CSimpleWnd::KillTimer(wp);  // its window is gone
        }
        return 0;
    case UM_SETLANGUAGE:
        OnLanguageChanged();
        return 0;
    case UM_SETCOLORIZE:
        m_colorize = static_cast<COLORREF>(wp);
        OnRedraw(GetClientRect());
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE)
            if (SApplication* app = SApplication::getSingletonPtr())
                app->SetActiveHwnd(m_hWnd);
        return 0;
    case WM_DESTROY:
        m_timeline.clear();
        if (m_root) {
            SWindow* root = m_root;
            // m_root is cleared before WM_DESTROY goes to the tree, so code running during it sees
            // no tree.
            m_root = nullptr;
            root->SSendMessage(WM_DESTROY);
            root->Release();
        }
        m_capture = m_focus = m_hover = 0;
        // Closing the window marked appMain in its layout ends the application's message loop.
        if (m_appMain)
            PostQuitMessage(0);
        return 0;
    default:
        return CSimpleWnd::DefWindowProc(msg, wp, lp);
    }
}

// ---------------------------------------------------------------- window

BOOL SHostWnd::AnimateHostWindow(DWORD ms, DWORD flags)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!m_hWnd || !app)
        return FALSE;
    bool hide = (flags & AW_HIDE) != 0;
    if (!hide)
        ShowWindow(SW_SHOW);
    IBackend& backend = app->GetBackend();
    std::uint32_t start = backend.Now();
    for (;;) {
        std::uint32_t elapsed = backend.Now() - start;
        // The fade stops early if the peer goes away.
        if (elapsed >= ms || !m_peer)
            break;
        // Opacity grows with elapsed time; for example, 100 ms into a 200 ms fade gives 127. The
        // max guards against a zero length.
        int a = static_cast<int>(255 * elapsed / std::max<DWORD>(ms, 1));
        m_peer->SetOpacity(static_cast<BYTE>(hide ? 255 - a : a));
        backend.WaitForWork(10);
    }
    if (hide)
        ShowWindow(SW_HIDE);
    // Opacity is restored to full, after a hide as well, so the next show starts opaque.
    if (m_peer)
        m_peer->SetOpacity(255);
    return TRUE;
}

void SHostWnd::CenterWindow(HWND ref)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !m_hWnd)
        return;
    EnsureLayout();
    CSimpleWnd* over = ref && ref != m_hWnd ? FromHandle(ref) : nullptr;
    if (over && !over->IsWindowVisible())
        over = nullptr;
    // Without a visible reference window, the window is centred on the work area and kept within
    // it.
    const CRect around = over ? over->GetWindowRect() : app->GetBackend().GetWorkArea();
    const CRect work = over ? app->GetBackend().GetWorkAreaAt(around.CenterPoint()) : around;
    int x = around.left + (around.Width() - m_rect.Width()) / 2;
    int y = around.top + (around.Height() - m_rect.Height()) / 2;
    // The position is clamped into the work area. For example, a 300 pixel wide window over an 800
    // pixel wide owner at left 0 gets x 250, moved right or left only if that would leave the work
    // area.
    x = std::max(work.left, std::min(x, work.right - m_rect.Width()));
    y = std::max(work.top, std::min(y, work.bottom - m_rect.Height()));
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SHostWnd::FocusNextControl(bool backwards)
{
    // Document order, without the controls of a caption bar: like a title
    // bar's buttons they are no Tab stops (Escape closes), so Tab goes
    // between a dialog's fields and its OK and Cancel.
    std::vector<SWindow*> order;
    std::function<void(SWindow*)> walk = [&](SWindow* w) {
        for (SWindow* c : w->GetChildren()) {
            // A hidden, disabled or caption control is skipped together with everything below it.
            if (!c->IsVisible(true) || c->IsDisabled(true) || sobj_cast<SCaption>(c))
                continue;
            if (c->IsFocusable())
                order.push_back(c);
            walk(c);
        }
    };
    if (!m_root)
        return;
    walk(m_root);
    if (order.empty())
        return;
    auto it = std::find_if(order.begin(), order.end(), [this](SWindow* w) { return w->GetSwnd() == m_focus; });
    const int n = static_cast<int>(order.size());
    // Without a focused control in the list, forward starts from -1 and backward from 0.
    int i = it == order.end() ? (backwards ? 0 : -1) : static_cast<int>(it - order.begin());
    // The double modulo wraps negative indexes. With 3 controls and no focus, backward gives 2,
    // the last control, and forward gives 0.
    i = ((backwards ? i - 1 : i + 1) % n + n) % n;
    order[static_cast<size_t>(i)]->SetFocus();
}

SMessageLoop* SHostWnd::GetMsgLoop() const
{
    SApplication* app = SApplication::getSingletonPtr();
    return app ? &app->GetMsgLoop() : nullptr;
}

void SHostWnd::OnSkinsChanged()
{
    OnLayoutDirty();
}

void SHostWnd::OnLanguageChanged()
{
    SApplication* app = SApplication::getSingletonPtr();
    if (app && m_hWnd)
        SetWindowText(app->GetTranslator().Translate(m_trCtx, m_rawTitle));
    if (m_root)
        m_root->OnLanguageChanged();
}

}  // namespace SOUI
