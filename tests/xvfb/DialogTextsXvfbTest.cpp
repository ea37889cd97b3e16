// The name dialog of the English pad in a real window: a name longer than
// the limit is refused with a bubble in English (the message's pattern is
// translated before the limit is filled in). Tab from the edit to OK makes
// a picture of OK's focus frame for a person to look at (where the frame
// lies is asserted headless, in the input dialogs' tests). Pictures are
// saved in the build folder (name-too-long-xvfb.png,
// name-dialog-focus-xvfb.png).
#include "app/dialogs/SDlgInput.h"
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

// The English program's name dialog in a real window, with the initial
// text, answered by a user on another thread: the keys, then a picture
// saved as shot (of the screen around the dialog when aroundScreen, else of
// the dialog alone), then Escape.
struct NameDialogEnd {
    INT_PTR result = -1;
    WString bubble;  // the tip bubble's text when the dialog ended
};

NameDialogEnd RunNameDialog(const WString& initial, const std::string& keys, const std::string& shot, bool aroundScreen)
{
    auto* backend = new GtkBackend;
    EXPECT_TRUE(backend->IsReady()) << "no X display";
    if (!backend->IsReady()) {
        delete backend;
        return {};
    }
    SApplication kit{std::unique_ptr<IBackend>(backend)};
    EXPECT_TRUE(xvfbtest::InstallProgramResources(kit, u"en"));
    std::filesystem::remove(shot);
    std::thread user([&] {
        const std::string wid =
            Shell("timeout 15 xdotool search --sync --onlyvisible --name '^Modify Name$' | head -1");
        if (wid.empty())
            return;
        // The dialog's focus is handled before the keys, and the keys (and
        // the bubble or the focus frame they bring) before the picture.
        Shell("xdotool windowfocus --sync " + wid);
        xvfbtest::Settle();
        Shell("xdotool key " + keys);
        xvfbtest::Settle();
        std::string source = "-window " + wid;
        if (aroundScreen)
            source = "-window root -crop " +
                Shell("xwininfo -id " + wid +
                      " | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}"
                      " END {print \"440x260+\" x - 50 \"+\" y - 110}'");
        Shell("import " + source + " " + shot);
        Shell("xdotool key Escape");
    });
    SDlgInput dlg(initial, 21);
    NameDialogEnd end;
    end.result = dlg.DoModal();
    user.join();
    if (CTipWnd::Current())
        end.bubble = CTipWnd::Current()->FindChildByName(u"txt_tip")->GetWindowText();
    CTipWnd::CloseTip();
    return end;
}

TEST(DialogTextsXvfb, ALongNameIsRefusedInEnglish)
{
    const std::string shot = std::string(ZR5_BINARY_DIR) + "/name-too-long-xvfb.png";
    const NameDialogEnd end = RunNameDialog(u"A file name of 28 characters", "Return", shot, true);
    EXPECT_EQ(end.result, IDCANCEL);
    EXPECT_EQ(end.bubble, u"More than 21 characters!");
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(DialogTextsXvfb, TabToOkSavesAPictureOfItsFocusFrame)
{
    const std::string shot = std::string(ZR5_BINARY_DIR) + "/name-dialog-focus-xvfb.png";
    EXPECT_EQ(RunNameDialog(u"Name", "Tab", shot, false).result, IDCANCEL);
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
