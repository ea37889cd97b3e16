// GtkStatusIcon is deprecated in GTK 3 but is the one tray protocol (XEmbed)
// that needs no session bus; on a desktop without a tray it simply stays
// unembedded and invisible.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "platform/desktop/TrayIcon.h"

#include "platform/Text.h"

#include <gtk/gtk.h>

namespace platform {

namespace {

// Owns at most one GtkStatusIcon at a time. Add sets m_icon and m_handler together and Remove
// clears both, so a non-null m_icon means the press handler is connected.
class GtkTrayIcon : public TrayIcon {
public:
    explicit GtkTrayIcon(TrayBackend::Callback callback) : m_callback(std::move(callback)) {}
    ~GtkTrayIcon() override { Remove(); }

    bool Add(const TrayIconParams& params) override
    {
        // Add can be called again to replace the icon. The previous icon and its handler are
        // released first, so they do not pile up.
        Remove();
        GdkPixbuf* pixbuf = LoadPng(params.png);
        // When the PNG bytes are empty or do not decode, a themed icon name is used instead.
        m_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new_from_icon_name("audio-card");
        // The status icon keeps its own reference to the pixbuf, so the reference that LoadPng
        // returned is dropped here.
        if (pixbuf)
            g_object_unref(pixbuf);
        if (!m_icon)
            return false;
        SetTip(params.tip);
        // The handler receives this object as its data, so the connection must end before the
        // object does. Remove, which the destructor also calls, disconnects it.
        m_handler = g_signal_connect(m_icon, "button-press-event", G_CALLBACK(&GtkTrayIcon::OnButtonPress), this);
        gtk_status_icon_set_visible(m_icon, TRUE);
        return true;
    }

    void Remove() override
    {
        if (!m_icon)
            return;
        g_signal_handler_disconnect(m_icon, m_handler);
        gtk_status_icon_set_visible(m_icon, FALSE);
        g_object_unref(m_icon);
        m_icon = nullptr;
        m_handler = 0;
    }

    void SetTip(const std::u16string& tip) override
    {
        if (m_icon)
            gtk_status_icon_set_tooltip_text(m_icon, Utf16ToUtf8(tip).c_str());
    }

private:
    // Returns a pixbuf with one reference owned by the caller. It returns null for empty input,
    // when no PNG loader exists, or when the bytes fail to decode.
    static GdkPixbuf* LoadPng(const std::vector<std::uint8_t>& png)
    {
        if (png.empty())
            return nullptr;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader)
            return nullptr;
        GdkPixbuf* pixbuf = nullptr;
        // The pixbuf is taken only when both the write and the close succeed. On the failure path
        // the loader is still closed before it is released.
        if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
            // The pixbuf belongs to the loader, which is unreferenced below, so an extra reference
            // keeps it alive for the caller.
            if (pixbuf)
                g_object_ref(pixbuf);
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
        return pixbuf;
    }

    static gboolean OnButtonPress(GtkStatusIcon*, GdkEventButton* event, gpointer self)
    {
        auto* icon = static_cast<GtkTrayIcon*>(self);
        // Double- and triple-click events are not GDK_BUTTON_PRESS, so they return FALSE here and
        // are not handled.
        if (event->type != GDK_BUTTON_PRESS || !icon->m_callback)
            return FALSE;
        if (event->button == 1)
            icon->m_callback(TrayButton::Left);
        else if (event->button == 3)
            icon->m_callback(TrayButton::Right);
        // Once a callback is set, every single press is reported as handled, including presses of
        // buttons other than 1 and 3.
        return TRUE;
    }

    TrayBackend::Callback m_callback;
    GtkStatusIcon* m_icon = nullptr;
    gulong m_handler = 0;
};

// Returned when no GDK display exists: Add reports failure and the other calls do nothing.
class NoTrayIcon : public TrayIcon {
public:
    bool Add(const TrayIconParams&) override { return false; }
    void Remove() override {}
    void SetTip(const std::u16string&) override {}
};

class SystemTray : public TrayBackend {
public:
    std::unique_ptr<TrayIcon> CreateIcon(Callback callback) override
    {
        // GTK must already run on a display (the kit's backend opened it).
        if (gdk_display_get_default())
            return std::make_unique<GtkTrayIcon>(std::move(callback));
        return std::make_unique<NoTrayIcon>();
    }
};

}  // namespace

// One backend for the whole process, built on the first call.
TrayBackend& SystemTrayBackend()
{
    static SystemTray backend;
    return backend;
}

}  // namespace platform
