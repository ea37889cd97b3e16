#include "kit/SMenuEx.h"

#include "kit/SApplication.h"
#include "kit/SNamedValues.h"
#include "kit/SRenderTarget.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"

#include <algorithm>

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

// The pop-up window of one tracking.
class SMenuWnd : public CSimpleWnd {
public:
    SMenuWnd(const std::vector<SMenuEx::Item>& items, std::vector<WString> texts, const SMenuEx::Metrics& m, int scale,
             COLORREF bkgnd, COLORREF hover, FontInfo font)
        : m_items(items), m_texts(std::move(texts)), m_scale(scale), m_bkgnd(bkgnd), m_hover(hover), m_font(std::move(font))
    {
        m_itemHeight = Scaled(m.itemHeight);
        m_textOffset = Scaled(m.textOffset);
        m_iconBar = Scaled(m.iconBarWidth);
        m_margin = {Scaled(m.margin.left), Scaled(m.margin.top), Scaled(m.margin.right), Scaled(m.margin.bottom)};
        int text = 0;
        for (const WString& t : m_texts)
            text = std::max(text, SRenderTarget::MeasureText(t, m_font).cx);
        const int want = m_margin.left + m_iconBar + m_textOffset + text + m_textOffset + m_margin.right;
        m_width = std::clamp(want, Scaled(m.minWidth), std::max(Scaled(m.minWidth), Scaled(m.maxWidth)));
        m_height = m_margin.top + m_itemHeight * static_cast<int>(m_items.size()) + m_margin.bottom;
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Done() const { return m_done; }
    int Chosen() const { return m_chosen; }
    void Dismiss()
    {
        m_done = true;
        if (SApplication* app = SApplication::getSingletonPtr())
            app->GetBackend().Wake();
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
            rt.Clear(m_bkgnd);
            rt.DrawRectangle({0, 0, m_width, m_height}, RGBA(0xc8, 0xc8, 0xc8, 255));
            for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
                CRect rc = ItemRect(i);
                const bool hot = i == m_hot && !m_items[i].disabled;
                if (hot)
                    rt.FillRect(rc, m_hover);
                CRect text = rc;
                text.left += m_iconBar + m_textOffset;
                COLORREF color = hot ? m_items[i].colorTextHover : m_items[i].colorText;
                if (m_items[i].disabled)
                    color = RGBA(0xa0, 0xa0, 0xa0, 255);
                rt.DrawText(m_texts[i], text, m_font, color, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            }
        }
        cairo_surface_flush(surface);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_surface_destroy(surface);
    }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        switch (msg) {
        case WM_MOUSEMOVE:
            SetHot(ItemAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
            return 0;
        case WM_MOUSELEAVE:
            SetHot(-1);
            return 0;
        case WM_LBUTTONUP: {
            const int i = ItemAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (i >= 0 && !m_items[i].disabled) {
                m_chosen = m_items[i].id;
                Dismiss();
            }
            return 0;
        }
        case WM_KEYDOWN:
            if (wp == VK_ESCAPE)
                Dismiss();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) == WA_INACTIVE)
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
    int Scaled(int v) const { return v * m_scale / 100; }
    void SetHot(int i)
    {
        if (i == m_hot)
            return;
        m_hot = i;
        if (m_peer)
            m_peer->Invalidate();
    }

    const std::vector<SMenuEx::Item>& m_items;
    std::vector<WString> m_texts;
    int m_scale = 100;
    COLORREF m_bkgnd;
    COLORREF m_hover;
    FontInfo m_font;
    int m_itemHeight = 26;
    int m_textOffset = 5;
    int m_iconBar = 24;
    CRect m_margin;
    int m_width = 100;
    int m_height = 10;
    int m_hot = -1;
    int m_chosen = 0;
    bool m_done = false;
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
    for (pugi::xml_node node : menu.children("item")) {
        Item item;
        item.id = node.attribute("id").as_int();
        item.text = U16(node.text().get());
        item.disabled = node.attribute("disable").as_int() != 0;
        item.colorText = ToColor(node.attribute("colorText"), item.colorText);
        item.colorTextHover = ToColor(node.attribute("colorTextHover"), item.colorTextHover);
        m_items.push_back(std::move(item));
    }
    return TRUE;
}

UINT SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || m_items.empty() || scale <= 0)
        return 0;
    EndMenu();
    std::vector<WString> texts;
    for (const Item& item : m_items)
        texts.push_back(app->GetTranslator().Translate(m_trCtx, item.text));
    SMenuWnd wnd(m_items, std::move(texts), m_metrics, scale, m_colorBkgnd, m_colorHover, m_font);
    const CRect work = app->GetBackend().GetWorkArea();
    x = std::max(work.left, std::min(x, work.right - wnd.Width()));
    y = std::max(work.top, std::min(y, work.bottom - wnd.Height()));
    if (!wnd.CreateNative(u"", WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, x, y, wnd.Width(), wnd.Height(), owner))
        return 0;
    wnd.ShowWindow(SW_SHOW);
    g_tracking = &wnd;
    app->GetMsgLoop().RunUntil([&wnd] { return wnd.Done() || !wnd.IsWindow(); });
    if (g_tracking == &wnd)
        g_tracking = nullptr;
    const UINT chosen = static_cast<UINT>(wnd.Chosen());
    wnd.DestroyWindow();
    if (chosen && !(flags & TPM_RETURNCMD) && owner)
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(chosen), 0), 0);
    return chosen;
}

void SMenuEx::EndMenu()
{
    if (g_tracking)
        g_tracking->Dismiss();
}

HWND SMenuEx::GetTrackingWindow()
{
    return g_tracking ? g_tracking->GetHwnd() : nullptr;
}

}  // namespace SOUI
