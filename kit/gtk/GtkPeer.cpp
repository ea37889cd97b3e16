#include "kit/gtk/GtkPeer.h"

#include "kit/CSimpleWnd.h"
#include "kit/WindowApi.h"
#include "kit/WindowShape.h"
#include "kit/gtk/XWindowShape.h"
#include "platform/Clock.h"
#include "platform/Text.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

namespace SOUI {
namespace {

std::uint64_t g_outlinesTaken = 0;  // UI thread only

class GtkPeer : public INativePeer {
public:
    GtkPeer(CSimpleWnd* owner, const PeerParams& p, GtkBackend::KeyPresses& keys)
        : m_owner(owner), m_keys(keys), m_menu(p.menu), m_outlineNotices(p.outlineNotices)
    {
        // A menu is an override-redirect window, as menus are on X: mapped
        // at once where the program put it, so it can hold the input the
        // moment it shows, with or without a window manager.
        m_window = gtk_window_new(m_menu ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
        if (m_menu) {
            gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
        } else if (p.exStyle & WS_EX_TOOLWINDOW) {
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), TRUE);
            gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_UTILITY);
        }
        if (p.owner && !m_menu)
            gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(static_cast<GtkPeer*>(p.owner)->m_window));
        if (p.exStyle & WS_EX_NOACTIVATE) {
            gtk_window_set_accept_focus(GTK_WINDOW(m_window), FALSE);
            gtk_window_set_focus_on_map(GTK_WINDOW(m_window), FALSE);
        }
        // Translucent pixels need an alpha visual, which only a compositing
        // screen has; elsewhere the window is painted over white.
        GdkScreen* screen = gtk_widget_get_screen(m_window);
        if (gdk_screen_is_composited(screen)) {
            if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) {
                gtk_widget_set_visual(m_window, v);
                gtk_widget_set_app_paintable(m_window, TRUE);
                m_alphaVisual = true;
            }
        }
        m_area = gtk_drawing_area_new();
        gtk_widget_set_size_request(m_area, std::max(1, p.rect.Width()), std::max(1, p.rect.Height()));
        gtk_container_add(GTK_CONTAINER(m_window), m_area);
        gtk_widget_add_events(m_area,
                              GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        gtk_widget_add_events(m_window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
        g_signal_connect(m_area, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(m_area, "button-press-event", G_CALLBACK(OnButton), this);
        g_signal_connect(m_area, "button-release-event", G_CALLBACK(OnButton), this);
        g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(OnMotion), this);
        g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(OnLeave), this);
        g_signal_connect(m_area, "scroll-event", G_CALLBACK(OnScroll), this);
        g_signal_connect(m_area, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(m_window, "key-release-event", G_CALLBACK(OnKey), this);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnFocus), this);
        g_signal_connect(m_window, "focus-out-event", G_CALLBACK(OnFocus), this);
        g_signal_connect(m_window, "configure-event", G_CALLBACK(OnConfigure), this);
        // The input method turns key presses into text (Chinese included).
        m_im = gtk_im_multicontext_new();
        g_signal_connect(m_im, "commit", G_CALLBACK(OnCommit), this);
        g_signal_connect(m_im, "preedit-changed", G_CALLBACK(OnPreeditChanged), this);
        gtk_widget_realize(m_window);
        gtk_im_context_set_client_window(m_im, gtk_widget_get_window(m_window));
        SetRect(p.rect);
    }
    ~GtkPeer() override
    {
        if (m_settleTimer)
            g_source_remove(m_settleTimer);
        ReleaseInput();
        gtk_im_context_set_client_window(m_im, nullptr);
        g_object_unref(m_im);
        gtk_widget_destroy(m_window);
        if (m_pixels)
            cairo_surface_destroy(m_pixels);
    }

    void SetRect(const CRect& rc) override
    {
        m_lastRequestTick = platform::GetTickCount();
        gtk_window_move(GTK_WINDOW(m_window), rc.left, rc.top);
        gtk_widget_set_size_request(m_area, std::max(1, rc.Width()), std::max(1, rc.Height()));
        gtk_window_resize(GTK_WINDOW(m_window), std::max(1, rc.Width()), std::max(1, rc.Height()));
    }
    void Show(bool show, bool activate) override
    {
        // A menu never takes the focus: it holds the input instead.
        activate = activate && !m_menu;
        if (show) {
            gtk_window_set_focus_on_map(GTK_WINDOW(m_window), activate);
            gtk_widget_show_all(m_window);
            if (activate)
                gtk_window_present(GTK_WINDOW(m_window));
        } else {
            ReleaseInput();
            gtk_widget_hide(m_window);
        }
    }
    bool GrabInput() override
    {
        if (!m_menu || !gtk_widget_get_mapped(m_window))
            return false;
        if (m_grabbing)
            return true;
        // Not owner events: every pointer event, over the program's other
        // windows (the pad, the tray icon) too, comes to the menu, which
        // hands what falls on its sub-menus to them; a press anywhere else
        // dismisses it without reaching the window beneath, and every key
        // comes here whichever window had the focus.
        GdkWindow* window = gtk_widget_get_window(m_area);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
        const GdkGrabStatus status = gdk_seat_grab(
            seat, window,
            static_cast<GdkSeatCapabilities>(GDK_SEAT_CAPABILITY_ALL_POINTING | GDK_SEAT_CAPABILITY_KEYBOARD), FALSE,
            nullptr, nullptr, nullptr, nullptr);
        m_grabbing = status == GDK_GRAB_SUCCESS;
        return m_grabbing;
    }
    void ReleaseInput() override
    {
        if (!m_grabbing)
            return;
        m_grabbing = false;
        gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(m_window)));
    }
    void SetTitle(const std::u16string& t) override { gtk_window_set_title(GTK_WINDOW(m_window), U8(t).c_str()); }
    void SetTopMost(bool on) override { gtk_window_set_keep_above(GTK_WINDOW(m_window), on); }
    void SetModal(bool on) override { gdk_window_set_modal_hint(gtk_widget_get_window(m_window), on); }
    void SetOpacity(BYTE a) override { gtk_widget_set_opacity(m_window, a / 255.0); }
    void Invalidate() override { gtk_widget_queue_draw(m_area); }
    void OutlineChanged() override
    {
        m_outlineStale = true;
        gtk_widget_queue_draw(m_area);
    }
    void SetInputCaret(const CRect& rc) override
    {
        GdkRectangle r{rc.left, rc.top, std::max(1, rc.Width()), std::max(1, rc.Height())};
        gtk_im_context_set_cursor_location(m_im, &r);
    }

private:
    static std::string U8(const std::u16string& s);
    void Post(UINT msg, WPARAM wp, LPARAM lp) { PostMessage(m_owner->GetHwnd(), msg, wp, lp); }
    static WPARAM MouseFlags(guint state)
    {
        WPARAM f = 0;
        if (state & GDK_BUTTON1_MASK)
            f |= MK_LBUTTON;
        if (state & GDK_BUTTON3_MASK)
            f |= MK_RBUTTON;
        if (state & GDK_SHIFT_MASK)
            f |= MK_SHIFT;
        if (state & GDK_CONTROL_MASK)
            f |= MK_CONTROL;
        return f;
    }

    static gboolean OnDraw(GtkWidget* area, cairo_t* cr, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (p->m_alphaVisual)
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
        else
            cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_restore(cr);
        if (p->m_alphaVisual)
            p->m_owner->PaintTo(cr);
        else
            p->PaintShaped(cr, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area));
        return TRUE;
    }
    // A screen without transparency: the window is cut to the opaque part of
    // its pixels (a skin's shadow and rounded corners would otherwise show as
    // a white frame) and drawn over white inside it. Which part is opaque is
    // found by drawing the window off-screen and reading every pixel; that
    // is done only when it may have changed, every other paint goes straight
    // to the window.
    void PaintShaped(cairo_t* cr, int width, int height)
    {
        if (m_outlineNotices && !m_outlineStale && m_outlineSize == CSize{width, height}) {
            m_owner->PaintTo(cr);
            if (!m_outlineStale)
                return;
            // The paint laid the window out again: start afresh on white.
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        PaintTakingOutline(cr, width, height);
    }
    void PaintTakingOutline(cairo_t* cr, int width, int height)
    {
        // Cleared first: a notice that comes while the window draws is kept
        // for the next paint.
        m_outlineStale = false;
        m_outlineSize = {width, height};
        if (!m_pixels || cairo_image_surface_get_width(m_pixels) != width ||
            cairo_image_surface_get_height(m_pixels) != height) {
            if (m_pixels)
                cairo_surface_destroy(m_pixels);
            m_pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
        }
        cairo_t* own = cairo_create(m_pixels);
        cairo_set_operator(own, CAIRO_OPERATOR_CLEAR);
        cairo_paint(own);
        cairo_set_operator(own, CAIRO_OPERATOR_OVER);
        m_owner->PaintTo(own);
        cairo_destroy(own);
        std::vector<CRect> outline = OpaqueOutline(m_pixels);
        ++g_outlinesTaken;
        if (!m_shaped || outline != m_outline) {
            SetXWindowShape(gtk_widget_get_window(m_window), outline, width, height);
            m_outline = std::move(outline);
            m_shaped = true;
        }
        cairo_save(cr);
        cairo_set_source_surface(cr, m_pixels, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        LPARAM lp = MAKELPARAM(static_cast<int>(e->x), static_cast<int>(e->y));
        WPARAM wp = MouseFlags(e->state);
        bool press = e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS;
        if (e->type == GDK_3BUTTON_PRESS)
            return TRUE;
        if (e->button == 1)
            p->Post(press ? (e->type == GDK_2BUTTON_PRESS ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP, wp, lp);
        else if (e->button == 3 && e->type != GDK_2BUTTON_PRESS)
            p->Post(press ? WM_RBUTTONDOWN : WM_RBUTTONUP, wp, lp);
        return TRUE;
    }
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self)
    {
        static_cast<GtkPeer*>(self)->Post(WM_MOUSEMOVE, MouseFlags(e->state),
                                          MAKELPARAM(static_cast<int>(e->x), static_cast<int>(e->y)));
        return TRUE;
    }
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer self)
    {
        if (e->mode == GDK_CROSSING_NORMAL)
            static_cast<GtkPeer*>(self)->Post(WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer self)
    {
        int delta = 0;
        if (e->direction == GDK_SCROLL_UP)
            delta = WHEEL_DELTA;
        else if (e->direction == GDK_SCROLL_DOWN)
            delta = -WHEEL_DELTA;
        else if (e->direction == GDK_SCROLL_SMOOTH)
            delta = static_cast<int>(-e->delta_y * WHEEL_DELTA);
        if (delta)
            static_cast<GtkPeer*>(self)->Post(WM_MOUSEWHEEL, MAKEWPARAM(MouseFlags(e->state), delta),
                                              MAKELPARAM(static_cast<int>(e->x), static_cast<int>(e->y)));
        return TRUE;
    }
    static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        // Key messages come first, as on the system; the input method then
        // turns the press into text (WM_CHAR through its commit signal).
        UINT vk = GtkBackend::KeyvalToVk(BaseKeyval(e));
        if (e->type == GDK_KEY_PRESS) {
            // The system's previous-key-state bit marks a held key's repeats.
            const bool repeat = p->m_keys.IsRepeat(e->hardware_keycode, e->time);
            if (vk)
                p->Post(WM_KEYDOWN, vk, repeat ? 0x40000000 : 0);
        } else {
            p->m_keys.Release(e->hardware_keycode);
            if (vk)
                p->Post(WM_KEYUP, vk, 0);
        }
        gtk_im_context_filter_keypress(p->m_im, e);
        return TRUE;
    }
    // The key's own symbol, as if no Shift, Ctrl or Alt were held (Shift+1
    // is the key "1"), keeping NumLock so the keypad's digits stay digits.
    static guint BaseKeyval(GdkEventKey* e)
    {
        guint keyval = e->keyval;
        GdkKeymap* map = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
        gdk_keymap_translate_keyboard_state(map, e->hardware_keycode,
                                            static_cast<GdkModifierType>(e->state & GDK_MOD2_MASK), e->group, &keyval,
                                            nullptr, nullptr, nullptr);
        return keyval;
    }
    static void OnCommit(GtkIMContext*, const gchar* text, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        for (char16_t c : platform::Utf8ToUtf16(text))
            p->Post(WM_CHAR, c, 0);
    }
    // The text being composed, with its cursor (GTK counts characters, the
    // kit UTF-16 units).
    static void OnPreeditChanged(GtkIMContext* im, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        gchar* text = nullptr;
        gint cursor = 0;
        gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
        const std::u16string composed = platform::Utf8ToUtf16(text ? text : "");
        gchar* head = g_utf8_substring(text ? text : "", 0, std::max(cursor, 0));
        const int units = static_cast<int>(platform::Utf8ToUtf16(head).size());
        g_free(head);
        g_free(text);
        p->m_owner->SetComposition(composed, units);
        p->Post(WM_IME_COMPOSITION, 0, 0);
    }
    // The window manager's (or a taskbar's) Close: the system command, as
    // the title bar's close gives it, which a disabled window refuses.
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self)
    {
        static_cast<GtkPeer*>(self)->Post(WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }
    // Where the window really is once it has stopped moving: the window
    // manager places windows and moves them (a drag with its own keys, a
    // panel in the way), which the kit never asked for. The position is
    // taken when no configure event has come for a while and the kit has
    // not moved the window itself meanwhile (its own moves are in flight,
    // their configure events trail behind).
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        if (p->m_settleTimer)
            g_source_remove(p->m_settleTimer);
        p->m_settleTimer = g_timeout_add(kSettleMs, &GtkPeer::OnSettled, p);
        return FALSE;
    }
    static gboolean OnSettled(gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        p->m_settleTimer = 0;
        GdkWindow* window = gtk_widget_get_window(p->m_window);
        if (!window || !gtk_widget_get_mapped(p->m_window) ||
            platform::GetTickCount() - p->m_lastRequestTick < kSettleMs)
            return G_SOURCE_REMOVE;
        int x = 0, y = 0;
        gdk_window_get_origin(window, &x, &y);
        p->m_owner->OnNativeMoved(x, y);
        return G_SOURCE_REMOVE;
    }
    static gboolean OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        if (p->m_grabbing) {
            p->m_grabbing = false;
            p->Post(WM_CLOSE, 0, 0);
        }
        return TRUE;
    }
    static gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer self)
    {
        auto* p = static_cast<GtkPeer*>(self);
        if (e->in)
            gtk_im_context_focus_in(p->m_im);
        else
            gtk_im_context_focus_out(p->m_im);
        p->Post(WM_ACTIVATE, e->in ? WA_ACTIVE : WA_INACTIVE, 0);
        return FALSE;
    }

    CSimpleWnd* m_owner;
    GtkBackend::KeyPresses& m_keys;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_area = nullptr;
    GtkIMContext* m_im = nullptr;
    bool m_alphaVisual = false;
    // Without an alpha visual: the window's pixels when its outline was
    // last taken, that outline (the shape it was cut to) and the size it
    // was taken at.
    cairo_surface_t* m_pixels = nullptr;
    std::vector<CRect> m_outline;
    bool m_shaped = false;
    CSize m_outlineSize;
    const bool m_menu;
    const bool m_outlineNotices;  // see PeerParams::outlineNotices
    bool m_outlineStale = true;
    bool m_grabbing = false;
    static constexpr guint kSettleMs = 150;
    guint m_settleTimer = 0;
    std::uint32_t m_lastRequestTick = 0;  // when the kit last moved the window
};

std::string GtkPeer::U8(const std::u16string& s)
{
    return platform::Utf16ToUtf8(s);
}

}  // namespace

std::uint64_t GtkOutlinesTaken()
{
    return g_outlinesTaken;
}

std::unique_ptr<INativePeer> CreateGtkPeer(CSimpleWnd* owner, const PeerParams& params, GtkBackend::KeyPresses& keys)
{
    return std::make_unique<GtkPeer>(owner, params, keys);
}

}  // namespace SOUI
