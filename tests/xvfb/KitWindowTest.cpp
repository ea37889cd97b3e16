// A real window under Xvfb: a host from a layout with a tab control and a
// page of effect buttons; xdotool clicks one, the program logs the command
// id, a key press reaches the message filters, and a screenshot is saved
// in the build folder.
#include "controls/ControlRegistration.h"
#include "controls/CZr5Button.h"
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/STabCtrl.h"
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

// The title is what the driver's xdotool search matches, and the button with id 3601 is the one it
// clicks; no zr5button here has a name attribute, so its command is logged with an empty name,
// "name []".
const char* kLayout = R"(<SOUI name="kittest" title="KitXvfbTest" width="430" height="250" wndType="appMain">
  <root colorBkgnd="#2b2b2bff">
    <text pos="10,6" colorText="#ffffffff" font="size:16,bold:1">KELVARO ZR5 音效面板</text>
    <tabctrl name="moodwndtab" pos="5,32,-5,-5" tabHeight="24" tabWidth="72" tabInterSize="1"
             tabSkin="skin_tab" colorText="#c0c0c0ff" colorTextPush="#ffffffff">
      <page title="主持专用"><scrollview name="mood_hotkey" pos="0,3,-1,-0" viewSize="-1,-1" scrollSpeed="55">
        <window pos="10,10" layout="vbox" gravity="center"><zr5button id="3600" class="cls_moodbtn_chinese"
            dotted="1">开场音乐</zr5button><text extend_top="-6" align="center" size="-2,-1">Ctrl+1</text></window>
        <window pos="[20,{0" layout="vbox" gravity="center"><zr5button id="3601" class="cls_moodbtn_chinese"
            dotted="1">热烈掌声</zr5button><text extend_top="-6" align="center" size="-2,-1"></text></window>
        <window pos="[20,{0" layout="vbox" gravity="center"><zr5button id="3602" class="cls_moodbtn_chinese"
            dotted="1">欢呼喝彩</zr5button><text extend_top="-6" align="center" size="-2,-1"></text></window>
        <window pos="10,[10" layout="vbox" gravity="center"><zr5button id="3603" class="cls_moodbtn_chinese"
            dotted="1">颁奖典礼进行曲</zr5button><text extend_top="-6" align="center" size="-2,-1"></text></window>
      </scrollview></page>
      <page title="喊麦专用"><text pos="10,10">喊麦</text></page>
      <page title="自定义"><text pos="10,10">自定义</text></page>
    </tabctrl>
  </root></SOUI>)";

// The skins take their images from the PNGs named btn and tab added below, and the class gives
// each effect button its 94 by 22 size and the btn frame skin.
const char* kUiDef = R"(<uidef><font face="宋体" size="12"/>
  <skin><imgframe name="image_btn_check_black_blue_png" src="btn" states="3" margin="3,3,3,3"/>
        <imglist name="skin_tab" src="tab" states="3"/></skin>
  <style><class name="cls_moodbtn_chinese" size="94,22" inset="5,2,5,2" colorText="#c0c0c0ff"
          skin="image_btn_check_black_blue_png" align="center"/></style>
  <objattr><text colorText="#a0a0a0ff"/></objattr></uidef>)";

class XvfbHost : public SHostWnd {
public:
    using SHostWnd::SHostWnd;

protected:
    // Timer 99 (the safety net) or WM_USER + 1 from the driver closes the window; every other
    // message goes on to the default handling.
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT&) override
    {
        if ((msg == WM_TIMER && wp == 99) || msg == WM_USER + 1) {
            DestroyWindow();  // appMain: ends the loop
            return TRUE;
        }
        return FALSE;
    }
    BOOL _HandleEvent(EventArgs* e) override
    {
        // Only command events are handled here; any other event returns FALSE.
        if (e->GetID() != EVT_CMD)
            return FALSE;
        // commandLogged and the final check both look for exactly this text, so a change to the
        // format must be made in all three places.
        ZR5_LOG("command id %d name [%s]", e->idFrom, U8(e->nameFrom).c_str());
        // sobj_cast gives null for a sender that is not a CZr5Button, so only those buttons are
        // highlighted.
        if (auto* b = sobj_cast<CZr5Button>(e->Sender()))
            b->SetHighlight(1);
        return TRUE;
    }
};

TEST(KitWindow, TabPageOfEffectButtonsClickedByXdotool)
{
    auto* backend = new GtkBackend;
    ASSERT_TRUE(backend->IsReady()) << "no X display";
    SApplication app{std::unique_ptr<IBackend>(backend)};
    RegisterControlFactories(&app);

    kittest::ResFolder res(std::filesystem::path(ZR5_TEST_TMP_DIR) / "res");
    // The sizes match the button class (94,22) and the tab strip's tabWidth and tabHeight (72,24).
    res.AddPng("btn", 94, 22, {0x40ffffff, 0xa03080ff, 0xff2060c0});
    res.AddPng("tab", 72, 24, {0xff404040, 0xff505050, 0xff3070d0});
    res.Add("uidef", "xml_init", kUiDef);
    res.Add("LAYOUT", "XML_KITTEST", kLayout);
    // The layout refers to the class and skins that kUiDef defines, so the resources are installed
    // before the host is created.
    res.Install(app, u"uidef:xml_init");

    XvfbHost host(u"LAYOUT:XML_KITTEST");
    HWND hwnd = host.Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle);
    ASSERT_NE(hwnd, nullptr);
    SendMessage(hwnd, WM_INITDIALOG);
    host.CenterWindow();
    host.ShowWindow(SW_SHOWNORMAL);
    host.SetTimer(99, 20000);  // a safety net: the test ends even if the click never comes

    SWindow* target = host.FindChildByID(3601);
    ASSERT_NE(target, nullptr);
    // mousemove --window takes coordinates relative to the window, so the button's rectangle in
    // the host serves directly; it is read here on the UI thread before the driver starts.
    CPoint click = target->GetWindowRect().CenterPoint();
    std::string shot = std::string(ZR5_BINARY_DIR) + "/kit-xvfb-window.png";
    std::remove(shot.c_str());

    // The filter records the virtual key of each WM_KEYDOWN and returns FALSE, so the message is
    // still dispatched as usual.
    struct KeyFilter : IMessageFilter {
        std::vector<WPARAM> keys;
        BOOL PreTranslateMessage(MSG* m) override
        {
            if (m->message == WM_KEYDOWN)
                keys.push_back(m->wParam);
            return FALSE;
        }
    } filter;
    // Read on the UI thread, which writes them.
    const auto commandLogged = [&] {
        bool logged = false;
        OnUiThread([&] {
            // Each poll scans all the recent lines, because the command line may not be the last
            // one logged.
            for (const auto& line : app.GetLogManager().RecentLines())
                logged |= line.find("command id 3601 name []") != std::string::npos;
        });
        return logged;
    };
    const auto spaceSeen = [&] {
        bool seen = false;
        OnUiThread([&] { seen = std::find(filter.keys.begin(), filter.keys.end(), VK_SPACE) != filter.keys.end(); });
        return seen;
    };
    std::thread driver([&] {
        std::string wid = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^KitXvfbTest$' | head -1");
        // If the window never shows or never settles, the driver closes it at once, so app.Run
        // returns and the join below cannot hang.
        if (wid.empty() || !Settle()) {
            PostMessage(hwnd, WM_USER + 1);
            return;
        }
        Shell("xdotool mousemove --window " + wid + " " + std::to_string(click.x) + " " + std::to_string(click.y) +
              " click 1");
        // The screenshot is taken even when the command never shows up in the log; waiting to
        // settle first lets the highlight be drawn.
        if (PollUntil(commandLogged))
            Settle();
        Shell("import -window " + wid + " " + shot);
        // The window is focused first, so the space key reaches this window rather than whichever
        // one had the focus before.
        Shell("xdotool windowfocus --sync " + wid + " key --window " + wid + " space");
        PollUntil(spaceSeen);
        PostMessage(hwnd, WM_USER + 1);
    });
    host.GetMsgLoop()->AddMessageFilter(&filter);
    app.Run();
    driver.join();
    // The filter lives on the stack, so it is removed once the loop has ended and the driver has
    // joined.
    host.GetMsgLoop()->RemoveMessageFilter(&filter);
    // The key reached the loop's filters as WM_KEYDOWN with its virtual key.
    EXPECT_NE(std::find(filter.keys.begin(), filter.keys.end(), VK_SPACE), filter.keys.end());

    bool logged = false;
    for (const auto& line : app.GetLogManager().RecentLines())
        logged |= line.find("command id 3601 name []") != std::string::npos && line.rfind("soui ", 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(std::filesystem::exists(shot));
    // A file of over 1000 bytes shows that a real picture was written, not an empty file.
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

}  // namespace
