// Real windows under Xvfb for the combo box, the About dialog and the
// self-closing pop-up: the combo box's drop-down list is opened,
// photographed and a row clicked by xdotool; the About dialog is shown,
// photographed and closed by a click on its close button; the pop-up closes
// when another window takes the focus. The screenshots are saved in the
// build folder.
#include "app/dialogs/CChildDlg.h"
#include "app/dialogs/SDlgAbout.h"
#include "controls/ControlRegistration.h"
#include "controls/QeComboBox.h"
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "tests/kit/KitFixture.h"
#include "tests/xvfb/XvfbTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace SOUI;
using xvfbtest::OnUiThread;
using xvfbtest::PollUntil;
using xvfbtest::Settle;
using xvfbtest::Shell;

namespace {

// The window title is what the driver searches for with xdotool, and the list's itemHeight of 24
// is what the click point below is computed from. There are four items with row 0 selected, so a
// click on the third row must bring exactly one change, to index 2.
const char* kComboLayout = R"(<SOUI name="combotest" title="ComboXvfbTest" width="260" height="80" wndType="appMain">
  <root colorBkgnd="#2b2b2bff">
    <text pos="10,6" colorText="#ffffffff">音效 / Effect</text>
    <qecombobox name="combo" pos="10,30,@200,@26" curSel="0" colorText="#ffffffff" colorBkgnd="#404040ff"
        padding="6,0,0,0">
      <liststyle itemHeight="24" iconSkin="_skin.sys.checkbox" colorBkgnd="#ffffffff" colorText="#202020ff"/>
      <items><item text="开场音乐" icon="0"/><item text="热烈掌声" icon="4"/><item text="Drum roll" icon="1"/>
             <item text="Laughter" icon="5" data="7"/></items>
    </qecombobox>
  </root></SOUI>)";

// Shared by the combo test and, as the owner window, by the pop-up test: timer 99 or WM_USER + 1
// destroys the window, which ends app.Run because both layouts are appMain. WM_USER + 2 opens the
// drop-down and is posted only in the combo test.
class ComboHost : public SHostWnd {
public:
    using SHostWnd::SHostWnd;

protected:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT&) override
    {
        if ((msg == WM_TIMER && wp == 99) || msg == WM_USER + 1) {
            DestroyWindow();  // appMain: ends the loop
            return TRUE;
        }
        if (msg == WM_USER + 2) {
            // The driver thread only posts WM_USER + 2, so the list is opened on the thread that
            // runs app.Run rather than on the driver's.
            sobj_cast<QeComboBox>(FindChildByName(u"combo"))->DropDown();
            return TRUE;
        }
        return FALSE;
    }
};

TEST(ControlsWindow, ComboBoxOpenedAndARowClicked)
{
    // The backend goes into SApplication's unique_ptr; when IsReady is false there is no X display
    // and the test stops here.
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication app{std::unique_ptr<IBackend>(backend)};
    RegisterControlFactories(&app);
    kittest::ResFolder res(std::filesystem::path(ZR5_TEST_TMP_DIR) / "combo-res");
    res.Add("uidef", "xml_init", R"(<uidef><font face="宋体" size="14"/></uidef>)");
    res.Add("LAYOUT", "XML_COMBOTEST", kComboLayout);
    res.Install(app, u"uidef:xml_init");

    ComboHost host(u"LAYOUT:XML_COMBOTEST");
    HWND hwnd = host.Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle, 0, 200, 200);
    ASSERT_NE(hwnd, nullptr);
    host.ShowWindow(SW_SHOWNORMAL);
    // If the driver never posts its message, this timer destroys the host after 25 s, so app.Run
    // still returns.
    host.SetTimer(99, 25000);  // the test ends even if the clicks never come
    auto* combo = sobj_cast<QeComboBox>(host.FindChildByName(u"combo"));
    ASSERT_NE(combo, nullptr);
    std::vector<int> changes;
    // Runs on the UI thread; the driver reads `changes` only through OnUiThread (see `changed`).
    combo->SubscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
        changes.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
        return true;
    });
    // Screen point of the third row: the list opens right under the combo.
    const CRect rc = combo->GetWindowRect();
    // rc is added to the host's screen rectangle, so it is taken as relative to the host. With the
    // host at 200,200 and the combo at 10,30 sized 200 × 26, rc.bottom is 56: rowX = 200 + 10 + 40
    // = 250 and rowY = 200 + 56 + 48 + 12 = 316, the middle of the third 24-pixel row under the
    // combo.
    const CRect hostRc = host.CSimpleWnd::GetWindowRect();
    const int rowX = hostRc.left + rc.left + 40;
    const int rowY = hostRc.top + rc.bottom + 24 * 2 + 12;
    std::string shot = std::string(ZR5_BINARY_DIR) + "/combo-open-xvfb.png";
    // Removed first so that the exists check at the end proves this run took the picture.
    std::remove(shot.c_str());

    // The drop-down list is a window of its own beside the host's.
    const std::string windows = "xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " | wc -l";
    // Read on the UI thread, which is the only one that writes `changes`.
    const auto changed = [&] {
        bool any = false;
        OnUiThread([&] { any = !changes.empty(); });
        return any;
    };
    std::thread driver([&] {
        // --sync waits for the host to be visible, bounded by timeout 15; an empty id means it
        // never showed, and the driver goes straight to ending the loop.
        std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^ComboXvfbTest$' | head -1");
        if (!wid.empty()) {
            PostMessage(hwnd, WM_USER + 2);
            // "2" counts the host and the opened list. If the poll gives up, the picture is still
            // taken, without settling first.
            if (PollUntil([&] { return Shell(windows) == "2"; }))
                Settle();
            Shell("import -window root -crop 400x300+150+150 " + shot);
            // The row is hovered (and lit) before the click.
            Shell("xdotool mousemove " + std::to_string(rowX) + " " + std::to_string(rowY));
            Settle();
            Shell("xdotool click 1");
            // Waits for the click's selection change so that WM_USER + 1 cannot close the host
            // before the event is handled.
            PollUntil(changed);
        }
        // Posted on every path, so app.Run returns and the join below cannot hang.
        PostMessage(hwnd, WM_USER + 1);
    });
    app.Run();
    driver.join();
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_TRUE(std::filesystem::exists(shot));
    // A file over 1000 bytes shows the capture wrote an image, not an empty file.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

// Ending with -5 on the timer gives a code other than IDCANCEL, so a click that never comes fails
// the check on the result.
struct XvfbAbout : SDlgAbout {
    BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r) override
    {
        if (msg == WM_TIMER && wp == 99) {
            EndDialog(-5);  // the click never came
            return TRUE;
        }
        return SDlgAbout::ProcessWindowMessage(h, msg, wp, lp, r);
    }
};

TEST(ControlsWindow, AboutDialogShownAndClosed)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication app{std::unique_ptr<IBackend>(backend)};
    RegisterControlFactories(&app);
    auto* packed = new SResProviderPacked;
    app.AddResProvider(packed, u"uidef:xml_init");
    // Drops this test's reference once the provider has been added to the application.
    packed->Release();

    XvfbAbout dlg;
    ASSERT_TRUE(dlg.Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle));
    dlg.SetTimer(99, 25000);
    // Read in the dialog's own coordinates, which matches `xdotool mousemove --window`, which
    // moves relative to that window.
    const CPoint close = dlg.FindChildByName(u"btn_close")->GetWindowRect().CenterPoint();
    std::string shot = std::string(ZR5_BINARY_DIR) + "/about-xvfb.png";
    std::remove(shot.c_str());
    std::thread driver([&] {
        std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^About$' | head -1");
        // Without a settled window nothing is clicked; the timer then ends the dialog with -5.
        if (wid.empty() || !Settle())
            return;
        Shell("import -window " + wid + " " + shot);
        // The close button is hovered before the click.
        Shell("xdotool mousemove --window " + wid + " " + std::to_string(close.x) + " " + std::to_string(close.y));
        Settle();
        Shell("xdotool click 1");
    });
    // DoModal runs the dialog's loop on this thread while the driver clicks; a click on the close
    // button gives IDCANCEL.
    const INT_PTR code = dlg.DoModal();
    driver.join();
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

// A pad that only notes its detachment and its end.
struct NotingPad : IEffectPad {
    // Counts DetachEffectPad calls; the test expects exactly one.
    int* detached;
    bool* gone;
    NotingPad(int* d, bool* g) : detached(d), gone(g) {}
    // Sets `gone` when the pop-up destroys its pad, which is how the test sees the pop-up end on
    // the UI thread.
    ~NotingPad() override { *gone = true; }
    void InitEffectPad(SHostWnd*, HWND) override {}
    void DetachEffectPad() override { ++*detached; }
    void OnPadCommand(UINT, UINT, SHostWnd*) override {}
    BOOL OnPadTimer(UINT_PTR) override { return FALSE; }
    BOOL OnPadEvent(EventArgs*) override { return FALSE; }
    void StopPadPlayback() override {}
};

TEST(ControlsWindow, InactiveClosePopupClosesWhenAnotherWindowTakesTheFocus)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication app{std::unique_ptr<IBackend>(backend)};
    kittest::ResFolder res(std::filesystem::path(ZR5_TEST_TMP_DIR) / "inactive-res");
    res.Add("LAYOUT", "XML_OWNER",
            R"(<SOUI title="OwnerXvfbTest" width="200" height="100"
            wndType="appMain"><root colorBkgnd="#404040ff"/></SOUI>)");
    res.Add("LAYOUT", "XML_POPUP",
            R"(<SOUI title="PopupXvfbTest" width="120" height="60"><root colorBkgnd="#3a8ee6ff"/></SOUI>)");
    res.Install(app);

    // Used only for its quit handling: WM_USER + 1 and timer 99 end the loop.
    ComboHost owner(u"LAYOUT:XML_OWNER");
    HWND ownerHwnd = owner.Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle, 0, 100, 100);
    ASSERT_NE(ownerHwnd, nullptr);
    owner.ShowWindow(SW_SHOWNORMAL);
    owner.SetTimer(99, 25000);
    int detached = 0;
    bool gone = false;
    // Allocated with new because the pop-up deletes itself; it owns the pad through the
    // unique_ptr.
    auto* popup = new CInActiveCloseDlg(std::make_unique<NotingPad>(&detached, &gone), u"LAYOUT:XML_POPUP");
    HWND popupHwnd = popup->Create(ownerHwnd, WS_POPUP, 0, 400, 100);
    ASSERT_NE(popupHwnd, nullptr);
    // Created and shown without DoModal, so WM_INITDIALOG is sent to it directly.
    popup->SendMessage(WM_INITDIALOG);
    popup->ShowWindow(SW_SHOW);

    bool openBeforeFocusMoved = false;
    const auto popupGone = [&] {
        bool ended = false;
        OnUiThread([&] { ended = gone; });
        return ended;
    };
    std::thread driver([&] {
        std::string pop = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^PopupXvfbTest$' | head -1");
        std::string own = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^OwnerXvfbTest$' | head -1");
        if (!pop.empty() && !own.empty()) {
            // Once the pop-up's own focus has been handled it is still open.
            Shell("xdotool windowfocus --sync " + pop);
            Settle();
            OnUiThread([&] { openBeforeFocusMoved = app.IsHwndAlive(popupHwnd); });
            Shell("xdotool windowfocus --sync " + own);
            PollUntil(popupGone);
        }
        PostMessage(ownerHwnd, WM_USER + 1);
    });
    app.Run();
    driver.join();
    EXPECT_TRUE(openBeforeFocusMoved);
    EXPECT_EQ(detached, 1);
    EXPECT_TRUE(gone) << "the pop-up deleted itself after its last message";
    // Only when the pop-up never ended itself, so the object is not leaked.
    if (!gone)
        delete popup;
}

}  // namespace
