// The notice of a damaged settings file in a real window, as the English
// program shows it at start-up, with a data folder named by 72 characters
// that cannot fit a line: the whole text, the kept copy's name last,
// is read back out of the picture on the screen, line by line, with nothing
// added where a word was broken (a hyphen would make the name another one)
// and nothing cut off. The picture is saved in the build folder
// (damaged-notice-xvfb.png) for a person to look at.
#include "app/core/CMoodSettings.h"
#include "app/dialogs/CMessageBoxNotice.h"
#include "kit/SApplication.h"
#include "kit/SMessageBox.h"
#include "kit/SRenderTarget.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/support/DrawnText.h"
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

    // A data folder with a name too long for a line, holding a settings
    // file with a custom effect that cannot be read, its hotkey, and a
    // hotkey entry that cannot be read.
    const std::string base = std::string(ZR5_TEST_TMP_DIR) + "/notice/";
    const std::string folder = base + std::string(72, 'd') + "/KelvaroZr5";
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
    CRect room;
    FontInfo font;
    COLORREF color = 0;
    int inkRow = -1;
    bool inkOnScreen = false, boxOnScreen = false;
    kit.GetMsgLoop().PostTask([&] {
        auto* box = dynamic_cast<SMessageBoxImpl*>(kit.LookupHwnd(GetActiveWindow()));
        ASSERT_NE(box, nullptr);
        SWindow* body = box->FindChildByName(u"msgtext");
        ASSERT_NE(body, nullptr);
        shown = body->GetWindowText();
        room = body->GetTextRect();
        font = body->GetFont();
        color = body->GetTextColor(0);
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
    EXPECT_TRUE(boxOnScreen);
    EXPECT_GE(inkRow, 0) << "no text drawn";
    EXPECT_TRUE(inkOnScreen) << "the last line never showed on the screen";
    cairo_surface_t* picture = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << "no picture at " << shot;
    const auto reading = testsupport::ReadDrawnText(picture, room, shown, font, color);
    cairo_surface_destroy(picture);
    EXPECT_TRUE(reading.whole) << reading.problem << " (see " << shot << ")";
    // The folder's long name was broken inside: a line of the name ends in
    // the middle of it and the next goes on with it.
    bool brokenInside = false;
    for (size_t i = 1; i < reading.lines.size(); ++i)
        brokenInside |= reading.lines[i - 1].back() == u'd' && reading.lines[i].front() == u'd';
    EXPECT_TRUE(brokenInside) << "no line was broken inside the folder's name: the test shows no break";
    fs::remove_all(base);
}

}  // namespace
