// The notice of a damaged settings file in a real window, as the English
// program shows it at start-up, with a data folder of 108 characters: every
// line of it (the kept copy's name last) is inside the box, and the last one
// is on the screen. A picture is saved in the build folder
// (damaged-notice-xvfb.png) for a person to look at.
#include "app/core/CMoodSettings.h"
#include "app/dialogs/CMessageBoxNotice.h"
#include "kit/SApplication.h"
#include "kit/SMessageBox.h"
#include "kit/SRenderTarget.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

// A pixel of the window's own picture as 0xAARRGGBB.
std::uint32_t SurfacePixel(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// The last row of rc in which the window's picture holds text ink (an
// opaque light pixel on the dark box); its x in inkX. -1 when none.
int LastInkRow(cairo_surface_t* surface, const CRect& rc, int& inkX)
{
    for (int y = rc.bottom - 1; y >= rc.top; --y)
        for (int x = rc.left; x < rc.right; ++x) {
            const std::uint32_t p = SurfacePixel(surface, x, y);
            if ((p >> 24) == 0xFF && ((p >> 16) & 0xFF) >= 0x90 && ((p >> 8) & 0xFF) >= 0x90 && (p & 0xFF) >= 0x90) {
                inkX = x;
                return y;
            }
        }
    return -1;
}

TEST(NoticeXvfb, TheDamagedSettingsNoticeShowsEveryLineWithALongDataFolder)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication kit{std::unique_ptr<IBackend>(backend)};
    ASSERT_TRUE(xvfbtest::InstallProgramResources(kit, u"en"));
    pugi::xml_document layout;
    ASSERT_TRUE(kit.LoadXmlDocument(layout, u"LAYOUT:XML_MSGBOX"));
    ASSERT_TRUE(SetMsgTemplate(layout.child("SOUI")));

    // A data folder of 108 characters, holding a settings file with a custom
    // effect that cannot be read, its hotkey, and a hotkey entry that cannot
    // be read.
    const std::string base = std::string(ZR5_TEST_TMP_DIR) + "/notice/";
    ASSERT_LT(base.size() + 12, 108u);
    const std::string folder = base + std::string(108 - base.size() - 11, 'd') + "/KelvaroZr5";
    ASSERT_EQ(folder.size(), 108u);
    fs::remove_all(base);
    fs::create_directories(folder);
    const std::u16string text = u"[DIY]\r\n0=00\r\n[DIYPath]\r\n0=/gone.mp3\r\n[HotKey]\r\n0=7017000041000000C8\r\n"
                                u"1=100E0000610000007E\r\n[Config]\r\nVolume=5\r\n";
    {
        std::ofstream out(folder + "/zr5config.ini", std::ios::binary);
        out << "\xFF\xFE";
        for (char16_t c : text)
            out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    }

    const std::string shot = std::string(ZR5_BINARY_DIR) + "/damaged-notice-xvfb.png";
    fs::remove(shot);
    WString shown;
    int textHeight = -1, roomHeight = -1, inkRow = -1;
    bool inkOnScreen = false, boxOnScreen = false;
    kit.GetMsgLoop().PostTask([&] {
        auto* box = dynamic_cast<SMessageBoxImpl*>(kit.LookupHwnd(GetActiveWindow()));
        ASSERT_NE(box, nullptr);
        SWindow* body = box->FindChildByName(u"msgtext");
        ASSERT_NE(body, nullptr);
        shown = body->GetWindowText();
        const CRect room = body->GetTextRect();
        roomHeight = room.Height();
        textHeight = SRenderTarget::MeasureText(shown, body->GetFont(), room.Width()).cy;
        const CRect rc = box->GetWindowRect();
        const CRect screen = kit.GetBackend().GetWorkArea();
        boxOnScreen =
            screen.left <= rc.left && screen.top <= rc.top && rc.right <= screen.right && rc.bottom <= screen.bottom;
        box->UpdateWindow();
        int inkX = -1;
        inkRow = LastInkRow(box->GetSurface(), room, inkX);
        if (inkRow >= 0) {
            const long want = SurfacePixel(box->GetSurface(), inkX, inkRow) & 0xFFFFFF;
            inkOnScreen = xvfbtest::HandleEventsUntil(
                [&] { return xvfbtest::ScreenPixel(rc.left + inkX, rc.top + inkRow) == want; });
        }
        xvfbtest::Shell("import -window root -crop " + std::to_string(rc.Width()) + "x" + std::to_string(rc.Height()) +
                        "+" + std::to_string(rc.left) + "+" + std::to_string(rc.top) + " '" + shot + "'");
        box->EndDialog(IDOK);
    });
    CMessageBoxNotice notice;
    CMoodSettings settings;
    settings.SetNotice(&notice);
    settings.LoadOrCreateSettings(folder + "/zr5config.ini");

    EXPECT_EQ(shown,
              u"The settings file was damaged: a copy of it is kept, and everything that could be read from it "
              u"is in use.\nLeft out: 1 custom effect, 2 hotkeys.\n" +
                  U16(folder + "/zr5config.ini.damaged"));
    EXPECT_LE(textHeight, roomHeight) << "the last lines are cut off";
    EXPECT_TRUE(boxOnScreen);
    EXPECT_GE(inkRow, 0) << "no text drawn";
    EXPECT_TRUE(inkOnScreen) << "the last line never showed on the screen";
    EXPECT_TRUE(fs::exists(shot));
    fs::remove_all(base);
}

}  // namespace
