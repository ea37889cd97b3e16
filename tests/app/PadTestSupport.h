// Shared pieces of the pad tests: the kit on the headless backend with the
// program's packed resources (UI definition, translator, controls), the tick
// count on the backend's virtual clock, a CMoodApp in a scratch folder with a
// fake player and simulated hotkeys, and a host window that hands the pad
// what the main window hands it.
#pragma once
#include "AppTestSupport.h"

#include "app/startup/CMoodApp.h"
#include "app/pad/CUIEventHandler.h"
#include "controls/CTipWnd.h"
#include "controls/ControlRegistration.h"
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/WindowApi.h"
#include "kit/headless/HeadlessBackend.h"
#include "platform/Clock.h"
#include "platform/desktop/sim/SimGlobalHotkeys.h"

#include <cairo.h>
#include <deque>
#include <functional>

namespace padtest {

using apptest::FakePlayer;
using apptest::PlayerLog;

// What the main window does for its pad: WM_INITDIALOG attaches, WM_TIMER
// and kit events go to the controller, WM_CLOSE detaches first.
class PadHost : public SOUI::SHostWnd {
public:
    // The controller is made by the test (a subclass can fill the hooks).
    PadHost(const WString& layout, std::unique_ptr<CUIEventHandler> controller)
        : SHostWnd(layout), m_controller(std::move(controller)), pad(*m_controller)
    {
    }
    BOOL ProcessWindowMessage(SOUI::HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& result) override
    {
        result = 0;
        switch (msg) {
        case SOUI::WM_INITDIALOG:
            pad.InitEffectPad(this, m_hWnd);
            return TRUE;
        case SOUI::WM_TIMER:
            return pad.OnPadTimer(wp);
        case SOUI::WM_COMMAND:
            pad.OnPadCommand(SOUI::LOWORD(wp), SOUI::HIWORD(wp), this);
            return TRUE;
        case SOUI::WM_CLOSE:
            pad.DetachEffectPad();
            DestroyWindow();
            return TRUE;
        default:
            return FALSE;
        }
    }

private:
    std::unique_ptr<CUIEventHandler> m_controller;

public:
    CUIEventHandler& pad;

protected:
    BOOL _HandleEvent(SOUI::EventArgs* evt) override { return pad.OnPadEvent(evt); }
};

class PadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backend = new SOUI::HeadlessBackend;
        m_kit = std::make_unique<SOUI::SApplication>(std::unique_ptr<SOUI::IBackend>(m_backend));
        m_kit->GetLogManager().SetEchoToStderr(false);
        platform::SetTickSource([b = m_backend] { return b->Now(); });
        RegisterControlFactories(m_kit.get());
        auto* res = new SOUI::SResProviderPacked;
        m_kit->AddResProvider(res, u"uidef:xml_init");
        res->Release();
        m_app = std::make_unique<CMoodApp>(AppFolders{
            m_scratch.ProgramFolder(), AppFolders::MakeUserFolder(m_scratch.Path().string() + "/home/data")});
        m_app->SetNotice(&m_notice);
        m_app->SetPlayerFactory([this]() -> std::unique_ptr<IEffectPlayer> {
            ++m_log.created;
            return std::make_unique<FakePlayer>(m_log);
        });
        m_app->SetHotKeyTarget(&m_keys);
        m_app->LoadOrCreateSettings();
        // A modal menu or dialog plays the next scripted user; with none
        // left it is closed at once, so no test waits on a window forever.
        m_kit->GetMsgLoop().SetModalObserver([this](SOUI::HWND modal) {
            std::function<void(SOUI::HWND)> action = [](SOUI::HWND h) { SOUI::PostMessage(h, SOUI::WM_CLOSE, 0, 0); };
            if (!m_script.empty()) {
                action = std::move(m_script.front());
                m_script.pop_front();
            }
            ++m_modalsSeen;
            m_kit->GetMsgLoop().PostTask([action, modal] { action(modal); });
        });
    }
    // What the user does in the next modal menu or dialog (its window).
    void Script(std::function<void(SOUI::HWND)> action) { m_script.push_back(std::move(action)); }
    void TearDown() override
    {
        SOUI::CTipWnd::CloseTip();
        SOUI::HeadlessBackend::Pump();
        m_host.reset();
        m_app.reset();
        m_kit.reset();
        platform::SetTickSource({});
    }
    // Installs a translator document ("en" or "cn") as start-up does.
    void InstallTranslator(const char16_t* name)
    {
        pugi::xml_document doc;
        ASSERT_TRUE(m_kit->LoadXmlDocument(doc, WString(u"translator:") + name));
        ASSERT_FALSE(m_kit->GetTranslator().InstallFromXml(doc.child("language")).empty());
    }
    // Destroys the main window. Its layout is the application's main window
    // ("appMain"), whose end quits the message loop: the loop is made ready
    // for the next window, as the start-up loop does.
    void ClosePad()
    {
        m_host.reset();
        SOUI::HeadlessBackend::Pump();
        m_kit->GetMsgLoop().ResetQuit();
    }
    // Creates the main window from a layout and attaches its pad.
    PadHost& OpenPad(const WString& layout = u"LAYOUT:XML_MAINWND_ENGLISH",
                     std::unique_ptr<CUIEventHandler> controller = nullptr)
    {
        ClosePad();
        if (!controller)
            controller = std::make_unique<CUIEventHandler>(*m_app, layout);
        m_host = std::make_unique<PadHost>(layout, std::move(controller));
        EXPECT_NE(m_host->Create(nullptr), nullptr);
        m_host->SendMessage(SOUI::WM_INITDIALOG);
        m_host->UpdateWindow();
        return *m_host;
    }
    CUIEventHandler& Pad() const { return m_host->pad; }
    SOUI::HWND Hwnd() const { return m_host->GetHwnd(); }
    SOUI::SWindow* Page(int tab) const { return m_host->FindChildByName(CUIEventHandler::PageName(tab)); }
    CZr5Button* Button(int id) const { return SOUI::sobj_cast<CZr5Button>(m_host->FindChildByID(id)); }
    // Clicks the middle of a control, switching to its tab first.
    void ClickControl(SOUI::SWindow* w)
    {
        ASSERT_NE(w, nullptr);
        m_host->UpdateWindow();
        SOUI::CPoint c = w->GetWindowRect().CenterPoint();
        SOUI::HeadlessBackend::Click(Hwnd(), c.x, c.y);
    }
    void ShowTab(int tab)
    {
        Pad().TabCtrl()->SetCurSel(tab);
        m_host->UpdateWindow();
    }

    std::deque<std::function<void(SOUI::HWND)>> m_script;
    int m_modalsSeen = 0;
    apptest::ScratchFolder m_scratch;
    apptest::RecordingNotice m_notice;
    PlayerLog m_log;
    platform::SimGlobalHotkeys m_keys;
    SOUI::HeadlessBackend* m_backend = nullptr;
    std::unique_ptr<SOUI::SApplication> m_kit;
    std::unique_ptr<CMoodApp> m_app;
    std::unique_ptr<PadHost> m_host;
};

}  // namespace padtest
