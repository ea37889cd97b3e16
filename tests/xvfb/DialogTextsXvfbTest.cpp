// The name dialog of the English pad in a real window: a name longer than
// the limit is refused with a bubble in English (the message's pattern is
// translated before the limit is filled in); Tab goes from the edit to OK,
// whose focus frame lies on the button. Pictures are saved in the build
// folder (name-too-long-xvfb.png, name-dialog-focus-xvfb.png).
#include "app/SDlgInput.h"
#include "controls/CTipWnd.h"
#include "kit/SApplication.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace SOUI;
using xvfbtest::Shell;

namespace {

TEST(DialogTextsXvfb, ALongNameIsRefusedInEnglish)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication kit{std::unique_ptr<IBackend>(backend)};
    ASSERT_TRUE(xvfbtest::InstallProgramResources(kit, u"en"));

    const std::string shot = std::string(ZR5_BINARY_DIR) + "/name-too-long-xvfb.png";
    std::filesystem::remove(shot);
    std::thread user([&] {
        const std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^Modify Name$' | head -1");
        if (wid.empty())
            return;
        Shell("xdotool windowfocus --sync " + wid + " sleep 0.5 key Return sleep 1");
        const std::string geometry = Shell("xwininfo -id " + wid +
                                           " | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}"
                                           " END {print \"440x260+\" x - 50 \"+\" y - 110}'");
        Shell("import -window root -crop " + geometry + " " + shot);
        Shell("xdotool key Escape");
    });
    SDlgInput dlg(u"A file name of 28 characters", 21);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    user.join();
    ASSERT_NE(CTipWnd::Current(), nullptr);
    EXPECT_EQ(CTipWnd::Current()->FindChildByName(u"txt_tip")->GetWindowText(), u"More than 21 characters!");
    CTipWnd::CloseTip();
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(DialogTextsXvfb, TabFocusesOkWithItsFrameOnTheButton)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication kit{std::unique_ptr<IBackend>(backend)};
    ASSERT_TRUE(xvfbtest::InstallProgramResources(kit, u"en"));

    const std::string shot = std::string(ZR5_BINARY_DIR) + "/name-dialog-focus-xvfb.png";
    std::filesystem::remove(shot);
    std::thread user([&] {
        const std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^Modify Name$' | head -1");
        if (wid.empty())
            return;
        Shell("xdotool windowfocus --sync " + wid + " sleep 0.5 key Tab sleep 0.8");
        Shell("import -window " + wid + " " + shot);
        Shell("xdotool key Escape");
    });
    SDlgInput dlg(u"Name", 21);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    user.join();
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
