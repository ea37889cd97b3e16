/*
 * Gives the engine a drawing canvas over a kit host window. OpenHostCanvas turns the handle into
 * an SHostWnd, flushes its cairo image surface and copies every row into a top-down 32-bit bitmap.
 * HostCanvas selects that bitmap into its device context for the caller to draw on. When the
 * canvas is destroyed it compares each pixel's colour bytes with the window's, writes the
 * differing ones back with full alpha, marks the surface dirty, tells the host when a formerly
 * transparent pixel became opaque, and invalidates the native peer. InstallHostWindowCanvas
 * registers or clears OpenHostCanvas as the platform's canvas provider.
 */
#include "kit/HostWindowCanvas.h"

#include "kit/SHostWnd.h"
#include "kit/WindowShape.h"
#include "kit/WindowApi.h"

#include <cairo.h>

#include <cstring>

namespace SOUI {

namespace {

class HostCanvas : public platform::WindowCanvas {
public:
    HostCanvas(SHostWnd* host, cairo_surface_t* surface, std::unique_ptr<platform::Bitmap> copy)
        : m_host(host), m_surface(surface), m_copy(std::move(copy))
    {
        m_dc.SelectBitmap(m_copy.get());
    }
    ~HostCanvas() override
    {
        // Detaches the copy from the context before its rows are read back.
        m_dc.SelectBitmap(nullptr);
        std::uint8_t* data = cairo_image_surface_get_data(m_surface);
        const int stride = cairo_image_surface_get_stride(m_surface);
        bool changed = false;
        bool madeOpaque = false;
        for (int y = 0; y < m_copy->Height(); ++y) {
            auto* window = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            const auto* drawn = reinterpret_cast<const std::uint32_t*>(m_copy->Row(y));
            for (int x = 0; x < m_copy->Width(); ++x) {
                // Our pixels are B, G, R, unused; cairo's ARGB32 keeps the
                // same byte order with alpha on top.
                if ((drawn[x] & 0xFFFFFFu) != (window[x] & 0xFFFFFFu)) {
                    // Counts only pixels whose old alpha was under kShapeAlphaThreshold; the write
                    // below makes them fully opaque, so the window's opaque part may have grown.
                    madeOpaque |= static_cast<int>(window[x] >> 24) < kShapeAlphaThreshold;
                    window[x] = (drawn[x] & 0xFFFFFFu) | 0xFF000000u;
                    changed = true;
                }
            }
        }
        if (!changed)
            return;
        // cairo requires this after its data was written directly, so it stops relying on contents
        // it cached before the write.
        cairo_surface_mark_dirty(m_surface);
        if (madeOpaque)
            m_host->OnCanvasMadeOpaque();
        if (m_host->Peer())
            m_host->Peer()->Invalidate();
    }
    platform::DeviceContext& Context() override { return m_dc; }

private:
    SHostWnd* m_host;
    cairo_surface_t* m_surface;
    std::unique_ptr<platform::Bitmap> m_copy;
    platform::DeviceContext m_dc;
};

std::unique_ptr<platform::WindowCanvas> OpenHostCanvas(const void* window)
{
    // A handle that is not a live SHostWnd, or a host without a surface, yields no canvas.
    auto* host = dynamic_cast<SHostWnd*>(FromHandle(static_cast<HWND>(const_cast<void*>(window))));
    if (!host || !host->GetSurface())
        return nullptr;
    cairo_surface_t* surface = host->GetSurface();
    // Finishes pending cairo drawing so the bytes read below are current.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t* data = cairo_image_surface_get_data(surface);
    auto copy = platform::Bitmap::Create(width, height, 32, platform::RowOrder::TopDown);
    if (!copy || !data)
        return nullptr;
    for (int y = 0; y < height; ++y)
        std::memcpy(copy->Row(y), data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
    return std::make_unique<HostCanvas>(host, surface, std::move(copy));
}

}  // namespace

void InstallHostWindowCanvas(bool install)
{
    platform::SetWindowCanvasProvider(install ? platform::WindowCanvasProvider(OpenHostCanvas)
                                              : platform::WindowCanvasProvider());
}

}  // namespace SOUI
