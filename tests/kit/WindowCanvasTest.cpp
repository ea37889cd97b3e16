/*
 * Checks that a drawing context opened by window handle paints straight into a kit host window's
 * cairo surface, and that no context opens for anything that is not a live kit window. Each test
 * builds a host from SOUI markup with the fixture's MakeHost, paints it with UpdateWindow, then
 * opens the canvas.
 */
#include "kit/HostWindowCanvas.h"
#include "tests/kit/KitFixture.h"

#include "platform/WindowCanvas.h"

using kittest::KitTest;

namespace {

using WindowCanvas = KitTest;

TEST_F(WindowCanvas, DrawingIntoAHostWindowChangesOnlyTheDrawnPixels)
{
    auto host = MakeHost(R"(<SOUI width="120" height="80"><root colorBkgnd="#00ff00"/></SOUI>)");
    host->UpdateWindow();
    cairo_surface_t* surface = host->GetSurface();
    ASSERT_NE(surface, nullptr);
    const std::uint32_t before = Pixel(surface, 50, 50);
    {
        // The braces end the canvas before the surface is read back below.
        auto canvas = platform::OpenWindowCanvas(host->GetHwnd());
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->Context().GetPixel(50, 50), platform::ColorFromPixel(before));
        canvas->Context().FillRect(platform::Rect{10, 10, 30, 20}, platform::Rgb(255, 0, 0));
    }
    // The fill spans x 10 to 29 and y 10 to 19, so (30,19) keeps the background.
    EXPECT_EQ(Pixel(surface, 10, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(surface, 29, 19), 0xFFFF0000u);
    EXPECT_EQ(Pixel(surface, 30, 19), before);
    EXPECT_EQ(Pixel(surface, 50, 50), before);
    // Not a window of the kit: no canvas.
    int notAWindow = 0;
    EXPECT_EQ(platform::OpenWindowCanvas(&notAWindow), nullptr);
    host->DestroyWindow();
}

TEST_F(WindowCanvas, ProviderLeavesWithTheApplication)
{
    auto host = MakeHost(R"(<SOUI width="120" height="80"><root/></SOUI>)");
    host->UpdateWindow();
    const void* hwnd = host->GetHwnd();
    host->DestroyWindow();
    host.reset();
    // With the host and the application both gone, even a handle that was once a real window opens
    // no canvas.
    m_app.reset();
    EXPECT_EQ(platform::OpenWindowCanvas(hwnd), nullptr);
}

}  // namespace
