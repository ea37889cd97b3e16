// The input method in a real window: GTK's own input method composes a
// character from its code (Ctrl+Shift+U, the hex digits, then Space); the
// text being composed reaches the window and shows in the edit at its caret,
// and the committed character is typed. A picture of the edit while composing
// is saved in the build folder (input-method-composing.png).
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/SRichEdit.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/kit/KitFixture.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace SOUI;
using xvfbtest::OnUiThread;
using xvfbtest::PollUntil;
using xvfbtest::Settle;
using xvfbtest::Shell;

namespace {

const char* kLayout = R"(<SOUI name="imetest" title="ImeTest" width="320" height="60" wndType="appMain">
  <root colorBkgnd="#ffffffff">
    <richedit name="edit" pos="10,15,@300,@30" inset="8,4,8,4" colorText="#000000ff" colorBkgnd="#f0f0f0ff"/>
  </root></SOUI>)";

class ImeHost : public SHostWnd {
public:
    using SHostWnd::SHostWnd;
    std::u16string composed;

protected:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT&) override
    {
        if (msg == WM_USER + 2) {
            composed = GetCompositionText();
            return TRUE;
        }
        if ((msg == WM_TIMER && wp == 99) || msg == WM_USER + 1) {
            DestroyWindow();  // appMain: ends the loop
            return TRUE;
        }
        return FALSE;
    }
};

TEST(InputMethod, ComposedTextShowsInTheEditUntilCommitted)
{
    // GTK's built-in input method, whatever the desktop would choose.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication app{std::unique_ptr<IBackend>(backend)};
    kittest::ResFolder res(std::filesystem::path(ZR5_TEST_TMP_DIR) / "ime-res");
    res.Add("uidef", "xml_init", R"(<uidef><font face="WenQuanYi Micro Hei" size="16"/></uidef>)");
    res.Add("LAYOUT", "XML_IMETEST", kLayout);
    res.Install(app, u"uidef:xml_init");

    ImeHost host(u"LAYOUT:XML_IMETEST");
    const HWND hwnd = host.Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle);
    ASSERT_NE(hwnd, nullptr);
    SendMessage(hwnd, WM_INITDIALOG);
    auto* edit = host.FindChildByName2<SRichEdit>(u"edit");
    ASSERT_NE(edit, nullptr);
    host.CenterWindow();
    host.ShowWindow(SW_SHOWNORMAL);
    edit->SetFocus();
    edit->SetWindowText(u"名字");
    host.SetTimer(99, 20000);  // a safety net: the test ends even if the keys never come

    const std::string shot = std::string(ZR5_BINARY_DIR) + "/input-method-composing.png";
    std::remove(shot.c_str());
    std::thread driver([&] {
        const std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^ImeTest$' | head -1");
        if (wid.empty()) {
            PostMessage(hwnd, WM_USER + 1);
            return;
        }
        Settle();
        Shell("xdotool windowfocus --sync " + wid + "; xdotool key --delay 50 ctrl+shift+u 6 2 1 1");
        Settle();  // the keys are handled and what they composed is drawn
        PostMessage(hwnd, WM_USER + 2);
        Shell("import -window " + wid + " " + shot);
        Shell("xdotool key space");
        PollUntil([&] {
            bool committed = false;
            OnUiThread([&] { committed = edit->GetWindowText() == u"名字我"; });
            return committed;
        });
        PostMessage(hwnd, WM_USER + 1);
    });
    app.Run();
    driver.join();

    // GTK shows the code being typed ("u6211") as the text being composed.
    EXPECT_EQ(host.composed, u"u6211");
    EXPECT_EQ(edit->GetWindowText(), u"名字我");
    EXPECT_TRUE(host.GetCompositionText().empty());
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
