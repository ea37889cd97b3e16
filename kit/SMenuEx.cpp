#include "kit/SMenuEx.h"

#include "kit/SApplication.h"
#include "kit/SNamedValues.h"
#include "kit/SRenderTarget.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"

#include <algorithm>
#include <memory>

namespace SOUI {

namespace {

// "26dp", "26": pixels.
int ToPixels(const pugi::xml_attribute& attr, int fallback)
{
    if (!attr)
        return fallback;
    int v = 0;
    return ParseInt(U16(attr.value()), v) ? v : fallback;
}

COLORREF ToColor(const pugi::xml_attribute& attr, COLORREF fallback)
{
    if (!attr)
        return fallback;
    const COLORREF c = ParseColorLiteral(U16(attr.value()));
    return c == CR_INVALID ? fallback : c;
}

// What one tracking shares between the menu and its sub-menus.
struct TrackState {
    bool done = false;
    int chosen = 0;
};

struct MenuLook {
    SMenuEx::Metrics metrics;
    int scale = 100;
    COLORREF bkgnd;
    COLORREF hover;
    FontInfo font;
    WString trCtx;
};

// The pop-up window of one menu level; a hovered item with children opens
// the next level beside it.
class SMenuWnd : public CSimpleWnd {
public:
    SMenuWnd(const std::vector<SMenuEx::Item>& items, const MenuLook& look, TrackState& state)
        : m_items(items), m_look(look), m_state(state)
    {
        SApplication& app = SApplication::getSingleton();
        for (const SMenuEx::Item& item : m_items)
            m_texts.push_back(app.GetTranslator().Translate(look.trCtx, item.text));
        const SMenuEx::Metrics& m = look.metrics;
        m_itemHeight = Scaled(m.itemHeight);
        m_textOffset = Scaled(m.textOffset);
        m_iconBar = Scaled(m.iconBarWidth);
        m_margin = {Scaled(m.margin.left), Scaled(m.margin.top), Scaled(m.margin.right), Scaled(m.margin.bottom)};
        int text = 0;
        for (const WString& t : m_texts)
            text = std::max(text, SRenderTarget::MeasureText(t, m_look.font).cx);
        const int want = m_margin.left + m_iconBar + m_textOffset + text + m_textOffset + m_iconBar + m_margin.right;
        m_width = std::clamp(want, Scaled(m.minWidth), std::max(Scaled(m.minWidth), Scaled(m.maxWidth)));
        m_height = m_margin.top + m_itemHeight * static_cast<int>(m_items.size()) + m_margin.bottom;
    }
    ~SMenuWnd() override { CloseSub(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    SMenuWnd* Sub() const { return m_sub.get(); }
    // Takes the whole chain off the screen, the deepest level first, so no
    // sub-menu stays up over the windows beneath once tracking is over.
    void Close()
    {
        CloseSub();
        DestroyWindow();
    }

    // Shows the window with its top-left corner near (x, y), kept inside
    // the work area. Where there is no room on the right, a sub-menu flips
    // to the left of its parent (flipX) and the top level to the left of the
    // point; where there is none below, the top level opens above the point.
    // So a menu opened at the screen's edge (the tray's) lies beside the
    // point, never under the pointer that opened it.
    bool Open(int x, int y, HWND owner, int flipX)
    {
        // The monitor the menu is opened on (a sub-menu: its parent's).
        const CRect work = SApplication::getSingleton().GetBackend().GetWorkAreaAt({x - (flipX >= 0 ? 1 : 0), y});
        if (x + m_width > work.right)
            x = (flipX >= 0 ? flipX : x) - m_width;
        if (y + m_height > work.bottom && flipX < 0)
            y -= m_height;
        x = std::max(work.left, std::min(x, work.right - m_width));
        y = std::max(work.top, std::min(y, work.bottom - m_height));
        if (!CreateNative(u"", WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, x, y, m_width, m_height, owner))
            return false;
        ShowWindow(flipX >= 0 ? SW_SHOWNOACTIVATE : SW_SHOW);
        return true;
    }
    void Dismiss()
    {
        m_state.done = true;
        if (SApplication* app = SApplication::getSingletonPtr())
            app->GetBackend().Wake();
    }
    // Takes the whole pointer and keyboard while the menu is up (see
    // INativePeer::GrabInput); without that hold it depends on activation.
    void HoldInput() { m_holdsInput = GrabInput(); }
    // Off the screen at once, before tracking ends.
    void Hide()
    {
        CloseSub();
        ReleaseInput();
        m_holdsInput = false;
        ShowWindow(SW_HIDE);
    }
    CRect ItemRect(int index) const
    {
        const int top = m_margin.top + index * m_itemHeight;
        return {m_margin.left, top, m_width - m_margin.right, top + m_itemHeight};
    }
    int ItemAt(CPoint pt) const
    {
        for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
            if (ItemRect(i).PtInRect(pt))
                return i;
        return -1;
    }

    void PaintTo(cairo_t* cr) override
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
        {
            SRenderTarget rt(surface);
            rt.Clear(m_look.bkgnd);
            rt.DrawRectangle({0, 0, m_width, m_height}, RGBA(0xc8, 0xc8, 0xc8, 255));
            for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
                CRect rc = ItemRect(i);
                const bool hot = (i == m_hot || i == m_subIndex) && !m_items[i].disabled;
                if (hot)
                    rt.FillRect(rc, m_look.hover);
                CRect text = rc;
                text.left += m_iconBar + m_textOffset;
                COLORREF color = hot ? m_items[i].colorTextHover : m_items[i].colorText;
                if (m_items[i].disabled)
                    color = RGBA(0xa0, 0xa0, 0xa0, 255);
                rt.DrawText(m_texts[i], text, m_look.font, color, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                if (!m_items[i].children.empty()) {
                    CRect arrow = rc;
                    arrow.left = rc.right - m_iconBar;
                    rt.DrawText(u"\u25B8", arrow, m_look.font, color, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                }
            }
        }
        cairo_surface_flush(surface);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_surface_destroy(surface);
    }

protected:
    bool IsMenuWindow() const override { return true; }

    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        switch (msg) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // A dismissed menu takes nothing more (a click queued behind
            // the press that dismissed it chooses nothing).
            if (m_state.done)
                return 0;
            if (SMenuWnd* level = RouteToLevel(msg, lp); level != this)
                return level ? level->SendMessage(msg, wp, LevelPoint(level, lp)) : 0;
            return OnPointer(msg, lp);
        case WM_MOUSELEAVE:
            SetHot(-1);
            return 0;
        case WM_KEYDOWN:
            // Keys reach the top menu; the deepest open level takes them.
            if (!m_state.done)
                Deepest()->OnKey(static_cast<UINT>(wp));
            return 0;
        case WM_ACTIVATE:
            // Focus moving into one of the tracking's own pop-ups is not a
            // dismissal; a menu holding the input never has the focus.
            if (LOWORD(wp) == WA_INACTIVE && !m_sub && !Top()->m_holdsInput)
                Dismiss();
            return 0;
        case WM_CLOSE:
            Dismiss();
            return 0;
        default:
            return CSimpleWnd::DefWindowProc(msg, wp, lp);
        }
    }

private:
    LRESULT OnPointer(UINT msg, LPARAM lp)
    {
        switch (msg) {
        case WM_MOUSEMOVE: {
            const int i = ItemAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            SetHot(i);
            if (i >= 0 && i != m_subIndex) {
                CloseSub();
                if (!m_items[i].children.empty() && !m_items[i].disabled)
                    OpenSub(i);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            const int i = ItemAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (i < 0 || m_items[i].disabled)
                return 0;
            if (!m_items[i].children.empty()) {
                if (i != m_subIndex) {
                    CloseSub();
                    OpenSub(i);
                }
                return 0;
            }
            m_state.chosen = m_items[i].id;
            Dismiss();
            return 0;
        }
        default:
            return 0;
        }
    }
    // Pointer input of a menu holding the input all comes to its top level,
    // at points that may lie on a sub-menu or outside every level. The level
    // under the point takes it (the deepest, which lies above the others);
    // over none, a press dismisses the menu and is not passed on. A level
    // the pointer left hears WM_MOUSELEAVE, since under the hold only the
    // top level is told of crossings.
    SMenuWnd* RouteToLevel(UINT msg, LPARAM lp)
    {
        CPoint pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ClientToScreen(&pt);
        SMenuWnd* top = Top();
        SMenuWnd* level = nullptr;
        for (SMenuWnd* w = top; w; w = w->m_sub.get())
            if (w->GetWindowRect().PtInRect(pt))
                level = w;
        if (msg == WM_MOUSEMOVE && level != top->m_pointerLevel) {
            for (SMenuWnd* w = top; w; w = w->m_sub.get())
                if (w == top->m_pointerLevel)
                    w->SendMessage(WM_MOUSELEAVE, 0, 0);
            top->m_pointerLevel = level;
        }
        if (!level && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN))
            Dismiss();
        return level;
    }
    // A point of this level's client area in another level's.
    LPARAM LevelPoint(const SMenuWnd* level, LPARAM lp) const
    {
        CPoint pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ClientToScreen(&pt);
        level->ScreenToClient(&pt);
        return MAKELPARAM(pt.x, pt.y);
    }
    SMenuWnd* Top()
    {
        SMenuWnd* w = this;
        while (w->m_parent)
            w = w->m_parent;
        return w;
    }
    SMenuWnd* Deepest()
    {
        SMenuWnd* w = this;
        while (w->m_sub)
            w = w->m_sub.get();
        return w;
    }
    // Escape dismisses; Up and Down move over the enabled items; Right (or
    // Enter) opens a sub-menu; Enter chooses; Left closes this sub-menu.
    void OnKey(UINT vk)
    {
        const int n = static_cast<int>(m_items.size());
        switch (vk) {
        case VK_ESCAPE:
            Dismiss();
            break;
        case VK_UP:
        case VK_DOWN:
            for (int step = 1, i = m_hot; step <= n; ++step) {
                i = ((vk == VK_DOWN ? i + 1 : (i < 0 ? n : i) - 1) % n + n) % n;
                if (!m_items[static_cast<size_t>(i)].disabled) {
                    SetHot(i);
                    break;
                }
            }
            break;
        case VK_RIGHT:
        case VK_RETURN:
            if (m_hot < 0 || m_items[static_cast<size_t>(m_hot)].disabled)
                break;
            if (!m_items[static_cast<size_t>(m_hot)].children.empty()) {
                if (m_hot != m_subIndex) {
                    CloseSub();
                    OpenSub(m_hot);
                }
                m_sub->SetHot(0);
            } else if (vk == VK_RETURN) {
                m_state.chosen = m_items[static_cast<size_t>(m_hot)].id;
                Dismiss();
            }
            break;
        case VK_LEFT:
            if (m_parent)
                m_parent->CloseSub();
            break;
        default:
            break;
        }
    }
    int Scaled(int v) const { return v * m_look.scale / 100; }
    void SetHot(int i)
    {
        if (i == m_hot)
            return;
        m_hot = i;
        if (m_peer)
            m_peer->Invalidate();
    }
    void OpenSub(int index)
    {
        auto sub = std::make_unique<SMenuWnd>(m_items[static_cast<size_t>(index)].children, m_look, m_state);
        const CRect item = ItemRect(index);
        if (!sub->Open(m_rect.right, m_rect.top + item.top - m_margin.top, m_hWnd, m_rect.left))
            return;
        sub->m_parent = this;
        m_sub = std::move(sub);
        m_subIndex = index;
        if (m_peer)
            m_peer->Invalidate();
    }
    void CloseSub()
    {
        if (!m_sub)
            return;
        m_sub->DestroyWindow();
        m_sub.reset();
        m_subIndex = -1;
        if (m_peer)
            m_peer->Invalidate();
    }

    const std::vector<SMenuEx::Item>& m_items;
    const MenuLook& m_look;
    TrackState& m_state;
    std::vector<WString> m_texts;
    int m_itemHeight = 26;
    int m_textOffset = 5;
    int m_iconBar = 24;
    CRect m_margin;
    int m_width = 100;
    int m_height = 10;
    int m_hot = -1;
    std::unique_ptr<SMenuWnd> m_sub;
    int m_subIndex = -1;
    SMenuWnd* m_parent = nullptr;
    // Top level only: whether it holds the input, and the level the pointer
    // was last over (nullptr: none).
    bool m_holdsInput = false;
    SMenuWnd* m_pointerLevel = nullptr;
};

// The one menu being tracked (menus are UI-thread only).
SMenuWnd* g_tracking = nullptr;

}  // namespace

SMenuEx::~SMenuEx() = default;

BOOL SMenuEx::LoadMenu(const WString& resId, HWND)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return FALSE;
    pugi::xml_document doc;
    if (!app->LoadXmlDocument(doc, resId, u"SMENU"))
        return FALSE;
    return LoadMenu(doc.child("menu"));
}

BOOL SMenuEx::LoadMenu(pugi::xml_node menu)
{
    if (!menu)
        return FALSE;
    m_items.clear();
    m_trCtx = U16(menu.attribute("trCtx").value());
    m_metrics.itemHeight = std::max(1, ToPixels(menu.attribute("itemHeight"), m_metrics.itemHeight));
    m_metrics.textOffset = ToPixels(menu.attribute("textOffset"), m_metrics.textOffset);
    m_metrics.iconBarWidth = ToPixels(menu.attribute("iconBarWidth"), m_metrics.iconBarWidth);
    m_metrics.minWidth = ToPixels(menu.attribute("minWidth"), m_metrics.minWidth);
    m_metrics.maxWidth = ToPixels(menu.attribute("maxWidth"), m_metrics.maxWidth);
    if (auto margin = menu.attribute("margin")) {
        const std::vector<int> v = ParseIntList(U16(margin.value()));
        if (v.size() == 4)
            m_metrics.margin = {v[0], v[1], v[2], v[3]};
    }
    m_colorBkgnd = ToColor(menu.attribute("colorBkgnd"), m_colorBkgnd);
    m_colorHover = ToColor(menu.attribute("colorItemHover"), m_colorHover);
    LoadItems(menu, m_items);
    m_loaded = true;
    return TRUE;
}

void SMenuEx::LoadItems(pugi::xml_node menu, std::vector<Item>& out)
{
    for (pugi::xml_node node : menu.children("item")) {
        Item item;
        item.id = node.attribute("id").as_int();
        item.text = U16(node.text().get());
        item.disabled = node.attribute("disable").as_int() != 0;
        item.colorText = ToColor(node.attribute("colorText"), item.colorText);
        item.colorTextHover = ToColor(node.attribute("colorTextHover"), item.colorTextHover);
        if (pugi::xml_node sub = node.child("menu"))
            LoadItems(sub, item.children);
        out.push_back(std::move(item));
    }
}

BOOL SMenuEx::InsertMenu(UINT position, UINT flags, UINT_PTR id, const WString& text)
{
    if (!m_loaded)
        return FALSE;
    Item item;
    item.id = static_cast<int>(id);
    item.text = text;
    if (!m_items.empty()) {
        item.colorText = m_items.front().colorText;
        item.colorTextHover = m_items.front().colorTextHover;
    }
    size_t at = m_items.size();
    if (flags & MF_BYPOSITION) {
        at = std::min<size_t>(position, m_items.size());
    } else {
        auto it = std::find_if(m_items.begin(), m_items.end(),
                               [position](const Item& i) { return i.id == static_cast<int>(position); });
        at = static_cast<size_t>(it - m_items.begin());
    }
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
}

UINT SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || m_items.empty() || scale <= 0)
        return 0;
    EndMenu();
    const MenuLook look{m_metrics, scale, m_colorBkgnd, m_colorHover, m_font, m_trCtx};
    TrackState state;
    SMenuWnd wnd(m_items, look, state);
    if (!wnd.Open(x, y, owner, -1))
        return 0;
    wnd.HoldInput();
    g_tracking = &wnd;
    app->GetMsgLoop().RunModal(wnd.GetHwnd(), [&wnd, &state] { return state.done || !wnd.IsWindow(); });
    if (g_tracking == &wnd)
        g_tracking = nullptr;
    const UINT chosen = state.done ? static_cast<UINT>(state.chosen) : 0;
    wnd.Close();
    // The owner handles the command before tracking returns, so the
    // caller's state (the item the menu was opened for) still holds.
    if (chosen && !(flags & TPM_RETURNCMD) && owner)
        SendMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(chosen), 0), 0);
    return chosen;
}

void SMenuEx::EndMenu()
{
    if (g_tracking) {
        g_tracking->Dismiss();
        g_tracking->Hide();
    }
}

HWND SMenuEx::GetTrackingWindow(int level)
{
    SMenuWnd* w = g_tracking;
    for (int i = 0; w && i < level; ++i)
        w = w->Sub();
    return w ? w->GetHwnd() : nullptr;
}

}  // namespace SOUI
