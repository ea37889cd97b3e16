#include "controls/SSimpleToolTip.h"

#include "kit/SApplication.h"
#include "kit/SRenderTarget.h"

namespace SOUI {

SSimpleToolTip* SSimpleToolTip::s_instance = nullptr;

SSimpleToolTip* SSimpleToolTip::GetInstance()
{
    if (!s_instance)
        s_instance = new SSimpleToolTip;
    return s_instance;
}

long SSimpleToolTip::AddRef()
{
    long n = ++m_refCount;
    if (n == 1)
        Prepare();
    return n;
}

long SSimpleToolTip::Release()
{
    long n = --m_refCount;
    if (n == 0) {
        if (s_instance == this)
            s_instance = nullptr;
        DestroyWindow();
        delete this;
    }
    return n;
}

void SSimpleToolTip::Prepare()
{
    if (!CreateNative(u"simple tooltip", kStyle, kExStyle, 0, 0, 0, 0, nullptr))
        return;  // no window: no font either; later calls act on no window
    m_font = FontInfo{};
    m_font.face = u"宋体";
    m_font.size = 12;
    m_hasFont = true;
}

void SSimpleToolTip::Show(const WString& text, int x, int y)
{
    // Drawn by the tip itself, so translated here like any window text.
    m_text = TranslatedText(u"", text);
    if (m_text.empty()) {
        ShowWindow(SW_HIDE);
        m_text.clear();
        return;
    }
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Update(true);
}

void SSimpleToolTip::Update(bool show)
{
    if (!show) {
        ShowWindow(SW_HIDE);
        m_text.clear();
        return;
    }
    if (m_text.empty() || !IsWindow())
        return;
    CSize text = SRenderTarget::MeasureText(m_text, m_font, kWrapWidth);
    text.cx = std::min(text.cx, kWrapWidth);
    CRect rc = GetWindowRect();
    SApplication* app = SApplication::getSingletonPtr();
    CRect work = app ? app->GetBackend().GetWorkArea() : CRect{};
    rc.right = rc.left + text.cx + 2 * kInset;
    rc.bottom = rc.top + text.cy + 2 * kInset;
    // Kept inside the work area on the right and at the bottom; the left and
    // top edges are not clamped.
    if (!work.IsRectEmpty()) {
        if (rc.right > work.right)
            rc.OffsetRect(work.right - rc.right, 0);
        if (rc.bottom > work.bottom)
            rc.OffsetRect(0, work.bottom - rc.bottom);
    }
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
    if (m_peer)
        m_peer->Invalidate();
}

void SSimpleToolTip::PaintTo(cairo_t* cr)
{
    CRect rc = GetClientRect();
    if (rc.IsRectEmpty())
        return;
    // Drawn into pixels of its own, then handed to the backend's context.
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rc.Width(), rc.Height());
    {
        SRenderTarget rt(pixels);
        rt.FillRect(rc, kInfoBk);
        rt.DrawRectangle(rc, kFrame);
        CRect textRc = rc;
        textRc.InflateRect(-kInset, -kInset);
        rt.DrawText(m_text, textRc, m_font, RGBA(0, 0, 0, 255), DT_WORDBREAK);
    }
    cairo_surface_flush(pixels);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(pixels);
}

}  // namespace SOUI
