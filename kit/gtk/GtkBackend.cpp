/*
 * Starts GTK on X11 and serves the kit's loop, screen, cursor, key and clipboard queries through
 * GDK and GLib. Next to GDK's own processing, a raw X event filter records the input extension's
 * repeat flag for each key press. Peers later ask KeyPresses about a press, which uses that record
 * or, when the server said nothing, a set of keys held down. When GTK failed to start, most
 * methods fall back to fixed values or the base class.
 */
#include "kit/gtk/GtkBackend.h"
#include "kit/gtk/GtkPeer.h"

#include "kit/CSimpleWnd.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/desktop/linux/X11KeyMap.h"

#include <X11/extensions/XInput2.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace SOUI {

GtkBackend::GtkBackend()
{
    // Must precede gtk_init_check; the X11 display checks and Xlib calls below depend on it.
    gdk_set_allowed_backends("x11");
    m_ready = gtk_init_check(nullptr, nullptr);
    if (m_ready)
        WatchServerRepeats();
}

namespace {

GdkFilterReturn FilterKeyPress(GdkXEvent* xevent, GdkEvent*, gpointer backend)
{
    // The filter only observes, so GDK still turns the event into its own.
    static_cast<GtkBackend*>(backend)->NoteServerKeyPress(xevent);
    return GDK_FILTER_CONTINUE;
}

}  // namespace

void GtkBackend::NoteServerKeyPress(const void* xevent)
{
    const auto* x = static_cast<const XEvent*>(xevent);
    // Only input extension key press cookies with their data fetched are recorded; core and other
    // events are ignored.
    if (x->type != GenericEvent || x->xcookie.extension != m_inputOpcode || x->xcookie.evtype != XI_KeyPress ||
        !x->xcookie.data)
        return;
    const auto* key = static_cast<const XIDeviceEvent*>(x->xcookie.data);
    // Keyed by hardware keycode and server time, the values GdkEventKey later carries as
    // hardware_keycode and time.
    m_keys.server.Note(static_cast<unsigned>(key->detail), static_cast<std::uint32_t>(key->time),
                       (key->flags & XIKeyRepeat) != 0);
}

void GtkBackend::WatchServerRepeats()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display))
        return;
    int event = 0, error = 0;
    if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &m_inputOpcode, &event, &error)) {
        // -1 also tells the destructor that no filter was installed.
        m_inputOpcode = -1;
        return;
    }
    // A null window installs the filter for every event on the display.
    gdk_window_add_filter(nullptr, FilterKeyPress, this);
}

GtkBackend::~GtkBackend()
{
    if (m_inputOpcode >= 0)
        gdk_window_remove_filter(nullptr, FilterKeyPress, this);
}

void GtkBackend::ServerRepeats::Note(unsigned keycode, std::uint32_t time, bool repeat)
{
    m_presses[m_next] = {keycode, time, repeat, true};
    // A ring of 32 slots: the 33rd press overwrites the first.
    m_next = (m_next + 1) % m_presses.size();
}

std::optional<bool> GtkBackend::ServerRepeats::IsRepeat(unsigned keycode, std::uint32_t time) const
{
    // used keeps never-written slots from matching a press with keycode 0 at time 0.
    for (const Press& p : m_presses)
        if (p.used && p.keycode == keycode && p.time == time)
            return p.repeat;
    return std::nullopt;
}

bool GtkBackend::KeyPresses::IsRepeat(unsigned keycode, std::uint32_t time)
{
    // Press runs before the lookup so the held set tracks the key even when the server's answer is
    // used.
    const bool heldBefore = held.Press(keycode);  // the key is down now, either way
    if (const std::optional<bool> said = server.IsRepeat(keycode, time))
        return *said;
    // Example: keycode 38 pressed twice with no release in between and no server record; the
    // second press returns true.
    return heldBefore;
}

std::unique_ptr<INativePeer> GtkBackend::CreatePeer(CSimpleWnd* owner, const PeerParams& params)
{
    if (!m_ready)
        return nullptr;
    return CreateGtkPeer(owner, params, m_keys);
}

std::uint32_t GtkBackend::Now()
{
    return platform::GetTickCount();
}

void GtkBackend::WaitForWork(std::uint32_t timeoutMs)
{
    if (!m_ready)
        return;
    struct Timeout {
        bool fired = false;
    } state;
    guint source = 0;
    // 0xFFFFFFFF waits without limit, so no timer is added.
    if (timeoutMs != 0xFFFFFFFFu)
        source = g_timeout_add(
            timeoutMs,
            [](gpointer p) -> gboolean {
                static_cast<Timeout*>(p)->fired = true;
                return G_SOURCE_REMOVE;
            },
            &state);
    g_main_context_iteration(nullptr, TRUE);
    // A timer still pending after the wakeup is removed, or it would later write to the local
    // state that is gone.
    if (source && !state.fired)
        g_source_remove(source);
    // Everything already pending is then handled without blocking.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

void GtkBackend::Wake()
{
    g_main_context_wakeup(nullptr);
}

namespace {

CRect WorkAreaOf(GdkMonitor* m)
{
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace

CRect GtkBackend::GetWorkArea()
{
    // 1280x1024 stands in when GTK is not up or no monitor is found.
    if (!m_ready)
        return {0, 0, 1280, 1024};
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m)
        m = gdk_display_get_monitor(d, 0);
    return m ? WorkAreaOf(m) : CRect{0, 0, 1280, 1024};
}

CRect GtkBackend::GetWorkAreaAt(CPoint pt)
{
    GdkMonitor* m = m_ready ? gdk_display_get_monitor_at_point(gdk_display_get_default(), pt.x, pt.y) : nullptr;
    return m ? WorkAreaOf(m) : GetWorkArea();
}

CPoint GtkBackend::GetCursorPos()
{
    if (!m_ready)
        return {};
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return {x, y};
}

UINT GtkBackend::KeyvalToVk(unsigned k)
{
    return platform::KeySymToVirtualKey(k);
}

void GtkBackend::SetClipboardText(const std::u16string& text)
{
    // Without GTK the base class handles the clipboard.
    if (!m_ready)
        return IBackend::SetClipboardText(text);
    const std::string utf8 = platform::Utf16ToUtf8(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), static_cast<gint>(utf8.size()));
}

std::u16string GtkBackend::GetClipboardText()
{
    if (!m_ready)
        return IBackend::GetClipboardText();
    // Runs a nested main loop until the clipboard's owner answers; null when no text is offered.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::u16string out = text ? platform::Utf8ToUtf16(text) : std::u16string();
    g_free(text);
    return out;
}

}  // namespace SOUI
