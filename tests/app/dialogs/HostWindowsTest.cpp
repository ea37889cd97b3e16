/*
 * Drives the pad-hosting dialogs and the about dialog on the headless backend, checking what each
 * host forwards to its pad controller and how each one ends. FakePad writes every call it receives
 * into a PadLog owned by the test, so counts and arguments can still be read after the pad itself
 * is destroyed. Its timer and event answers are set per test, which chooses whether the pad or the
 * host consumes them. The HostWindows fixture installs a four-button layout shared by all host
 * tests, while the About fixture loads a packed resource provider instead. Modal cases post their
 * input from a WM_INITDIALOG hook, because DoModal does not return until the dialog ends.
 */
#include "app/dialogs/CChildDlg.h"
#include "app/dialogs/SDlgAbout.h"
#include "controls/ControlRegistration.h"
#include "kit/WindowApi.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

// Records what a host hands its pad controller.
struct PadLog {
    // Number of InitEffectPad calls; each host test expects exactly one per dialog.
    int inits = 0;
    int detaches = 0;
    std::vector<std::pair<UINT, UINT>> commands;
    std::vector<UINT_PTR> timers;
    std::vector<WString> events;  // command events' sender names
    // Set by the destructor, so a test can see that a host deleted its pad even after the pad
    // object is gone.
    bool destroyed = false;
    HWND initHwnd = nullptr;
};

class FakePad : public IEffectPad {
public:
    // timerAnswer defaults to FALSE, so timers fall through to the host. eventAnswer defaults to
    // TRUE, so command events stop at the pad unless a test passes FALSE.
    explicit FakePad(PadLog& log, BOOL timerAnswer = FALSE, BOOL eventAnswer = TRUE)
        : m_log(log), m_timerAnswer(timerAnswer), m_eventAnswer(eventAnswer)
    {
    }
    ~FakePad() override { m_log.destroyed = true; }
    void InitEffectPad(SHostWnd*, HWND hwnd) override
    {
        ++m_log.inits;
        m_log.initHwnd = hwnd;
    }
    void DetachEffectPad() override { ++m_log.detaches; }
    void OnPadCommand(UINT id, UINT code, SHostWnd*) override { m_log.commands.emplace_back(id, code); }
    BOOL OnPadTimer(UINT_PTR id) override
    {
        m_log.timers.push_back(id);
        return m_timerAnswer;
    }
    BOOL OnPadEvent(EventArgs* evt) override
    {
        // Only command events are logged, by sender name; other event kinds still get the
        // configured answer.
        if (evt->GetID() == EVT_CMD)
            m_log.events.push_back(evt->nameFrom);
        return m_eventAnswer;
    }
    void StopPadPlayback() override {}

private:
    // A reference, so the PadLog must outlive the pad; each test declares its log before the
    // dialog that owns the pad.
    PadLog& m_log;
    BOOL m_timerAnswer;
    BOOL m_eventAnswer;
};

// btn_ok and btn_cancel carry ids 1 and 2, the values of IDOK and IDCANCEL. btn_play carries 3600
// and btn_close has no id. The modal tests rely on these ids for the end code.
const char* kPadLayout = R"(<SOUI width="200" height="120"><root>
    <button name="btn_close" pos="170,0,@30,@20"/><button name="btn_play" id="3600" pos="10,40,@60,@24"/>
    <button name="btn_ok" id="1" pos="80,40,@40,@24"/><button name="btn_cancel" id="2"
        pos="130,40,@40,@24"/></root></SOUI>)";

class HostWindows : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Registers the control factories so the layout's button elements can be created.
        RegisterControlFactories(m_app.get());
        m_res->Add("LAYOUT", "XML_PADHOST", kPadLayout);
        m_res->Install(*m_app);
    }
    // Centre of the named child's rectangle, the point passed to the click helpers. It
    // dereferences FindChildByName's result, so the name must exist in the layout.
    static CPoint Center(SHostWnd& host, const char16_t* name)
    {
        return host.FindChildByName(name)->GetWindowRect().CenterPoint();
    }
};

TEST_F(HostWindows, ChildDialogHandsItsPadMessagesAndClosesWithTheSequence)
{
    PadLog log;
    CChildDlg dlg(u"LAYOUT:XML_PADHOST", std::make_unique<FakePad>(log));
    ASSERT_NE(dlg.Create(nullptr), nullptr);
    // Sending WM_INITDIALOG by hand is what gives the pad exactly one init, carrying this window's
    // handle.
    dlg.SendMessage(WM_INITDIALOG);
    EXPECT_EQ(log.inits, 1);
    EXPECT_EQ(log.initHwnd, dlg.GetHwnd());
    // MAKEWPARAM(61, 3) packs id 61 in the low word and code 3 in the high word; the host unpacks
    // them into OnPadCommand(61, 3).
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(61, 3), 0);
    EXPECT_EQ(log.commands, (std::vector<std::pair<UINT, UINT>>{{61, 3}}));
    EXPECT_EQ(dlg.SendMessage(1125, 0, 0), 0);
    const CPoint play = Center(dlg, u"btn_play");
    // FakePad answers TRUE for events by default, so this click is logged under the sender's name
    // and consumed there.
    HeadlessBackend::Click(dlg.GetHwnd(), play.x, play.y);
    EXPECT_EQ(log.events, std::vector<WString>{u"btn_play"});
    const CPoint close = Center(dlg, u"btn_close");
    dlg.ShowWindow(SW_SHOW);
    // The close button ends the dialog: the pad is detached once and the native window destroyed,
    // while the event log stays at one entry.
    HeadlessBackend::Click(dlg.GetHwnd(), close.x, close.y);
    EXPECT_EQ(log.detaches, 1);
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ(log.events.size(), 1u) << "the close button is the host's own";
}

TEST_F(HostWindows, ChildDialogTimersAreConsumedOnlyWhenThePadTakesThem)
{
    // Runs once with the pad declining the timer and once taking it. ProcessWindowMessage must
    // return the pad's answer, so FALSE leaves WM_TIMER unhandled for the host.
    for (BOOL answer : {FALSE, TRUE}) {
        PadLog log;
        CChildDlg dlg(u"LAYOUT:XML_PADHOST", std::make_unique<FakePad>(log, answer));
        ASSERT_NE(dlg.Create(nullptr), nullptr);
        LRESULT r = 0;
        EXPECT_EQ(dlg.ProcessWindowMessage(dlg.GetHwnd(), WM_TIMER, 77, 0, r), answer);
        EXPECT_EQ(log.timers, std::vector<UINT_PTR>{77});
        // WM_CLOSE alone detaches the pad and destroys the window, although no WM_INITDIALOG was
        // sent in this test.
        dlg.SendMessage(WM_CLOSE);
        EXPECT_EQ(log.detaches, 1);
        EXPECT_FALSE(dlg.IsWindow());
    }
}

// Which button ends the modal pad host with which code.
TEST_F(HostWindows, ModalChildDialogEndsWithTheCodeOfItsButton)
{
    struct Case {
        const char16_t* button;  // nullptr: WM_CLOSE
        INT_PTR code;
    } cases[] = {{u"btn_ok", IDOK}, {u"btn_cancel", IDCANCEL}, {u"btn_close", IDCANCEL}, {nullptr, IDCANCEL}};
    for (const Case& c : cases) {
        PadLog log;
        struct Driven : CModalChildDlg {
            using CModalChildDlg::CModalChildDlg;
            const char16_t* press = nullptr;
            // The base handler runs first so the layout is ready. The posted move, press and
            // release then queue up and are handled only once DoModal's loop runs, in the order a
            // real click arrives.
            BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r) override
            {
                BOOL done = CModalChildDlg::ProcessWindowMessage(h, msg, wp, lp, r);
                if (msg == WM_INITDIALOG) {
                    if (!press) {
                        PostMessage(WM_CLOSE);
                    } else {
                        const CPoint p = FindChildByName(press)->GetWindowRect().CenterPoint();
                        PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
                        PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
                        PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
                    }
                }
                return done;
            }
        } dlg(u"LAYOUT:XML_PADHOST", std::make_unique<FakePad>(log, FALSE, FALSE));
        dlg.press = c.button;
        EXPECT_EQ(dlg.DoModal(), c.code) << (c.button ? U8(c.button) : "WM_CLOSE");
        EXPECT_EQ(log.inits, 1);
        EXPECT_EQ(log.detaches, 1);
        EXPECT_FALSE(dlg.IsWindow());
    }
}

TEST_F(HostWindows, InactiveCloseWindowClosesOnActivationLossAndDeletesItself)
{
    PadLog log;
    // Allocated with new and never deleted by the test: losing activation makes the window delete
    // itself, and with it the pad it owns.
    auto* dlg = new CInActiveCloseDlg(std::make_unique<FakePad>(log), u"LAYOUT:XML_PADHOST");
    ASSERT_NE(dlg->Create(nullptr, WS_POPUP), nullptr);
    HWND hwnd = dlg->GetHwnd();
    dlg->SendMessage(WM_INITDIALOG);
    dlg->ShowWindow(SW_SHOW);
    EXPECT_EQ(log.inits, 1);
    // Posted rather than sent, so the handling happens inside Pump. WA_ACTIVE must leave the
    // window open; only WA_INACTIVE closes it.
    PostMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    HeadlessBackend::Pump();
    EXPECT_TRUE(IsWindow(hwnd)) << "activation keeps it open";
    PostMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    HeadlessBackend::Pump();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(log.detaches, 1);
    EXPECT_TRUE(log.destroyed) << "the window deleted itself (and its pad)";
}

TEST_F(HostWindows, InactiveCloseWindowWithoutItsLayoutFailsCleanly)
{
    PadLog log;
    // No layout name is given, so Create fails. The window is never built, the pad is never
    // initialised, and the unique_ptr is what frees both.
    auto dlg = std::make_unique<CInActiveCloseDlg>(std::make_unique<FakePad>(log));
    EXPECT_EQ(dlg->Create(nullptr, WS_POPUP), nullptr);
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_EQ(log.inits, 0);
}

class About : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        RegisterControlFactories(m_app.get());
        // The packed provider is registered under uidef:xml_init to supply the about layout.
        // Release drops this test's reference once the provider has been handed to the app.
        auto* res = new SResProviderPacked;
        m_app->AddResProvider(res, u"uidef:xml_init");
        res->Release();
    }
};

struct DrivenAbout : SDlgAbout {
    std::function<void(DrivenAbout&)> onInit;
    // Calls onInit after the base WM_INITDIALOG handling, so the callback acts on a laid-out
    // dialog inside the modal loop.
    BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r) override
    {
        BOOL done = SDlgAbout::ProcessWindowMessage(h, msg, wp, lp, r);
        if (msg == WM_INITDIALOG && onInit)
            onInit(*this);
        return done;
    }
};

TEST_F(About, LayoutShowsTheProductAndVersion)
{
    SDlgAbout dlg;
    ASSERT_NE(dlg.Create(nullptr), nullptr);
    LRESULT r = 0;
    EXPECT_TRUE(dlg.ProcessWindowMessage(dlg.GetHwnd(), WM_INITDIALOG, 0, 0, r));
    EXPECT_EQ(r, TRUE);
    // CSimpleWnd::GetWindowRect is named explicitly to read the native window's size, 352 by 152,
    // rather than the root control's rectangle.
    EXPECT_EQ(dlg.CSimpleWnd::GetWindowRect().Width(), 352);
    EXPECT_EQ(dlg.CSimpleWnd::GetWindowRect().Height(), 152);
    EXPECT_EQ(dlg.GetWindowText(), u"About");
    EXPECT_EQ(dlg.FindChildByName(u"aboutproduct")->GetWindowText(), u"KELVARO ZR5");
    EXPECT_EQ(dlg.FindChildByName(u"aboutversion")->GetWindowText(), u"1.0.1");
    // Id 2 is IDCANCEL, which is why clicking this button ends the modal loop with IDCANCEL below.
    EXPECT_EQ(dlg.FindChildByName(u"btn_close")->GetID(), 2);
    SWindow* logo = dlg.FindChildByName(u"aboutlogo");
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(logo->GetBkgndSkin(), nullptr) << "the logo picture is found";
    EXPECT_EQ(logo->GetBkgndSkin()->GetSkinSize(), (CSize{64, 64}));
}

TEST_F(About, ShownAndClosedByItsButtonsAndCommands)
{
    struct Case {
        const char* what;
        std::function<void(DrivenAbout&)> act;
        INT_PTR code;
    } cases[] = {
        {"close button",
         [](DrivenAbout& d) {
             const CPoint p = d.FindChildByName(u"btn_close")->GetWindowRect().CenterPoint();
             d.PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
             d.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
             d.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
         },
         IDCANCEL},
        {"command 1",
         [](DrivenAbout& d) {
             // The EventCmd has a null sender and only idFrom set; the expected codes show that id
             // 1 ends the dialog with IDOK and id 2 with IDCANCEL.
             EventCmd e(nullptr);
             e.idFrom = IDOK;
             d.OnFireEvent(e);
         },
         IDOK},
        {"command 2",
         [](DrivenAbout& d) {
             EventCmd e(nullptr);
             e.idFrom = IDCANCEL;
             d.OnFireEvent(e);
         },
         IDCANCEL},
        {"WM_CLOSE", [](DrivenAbout& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL},
    };
    for (auto& c : cases) {
        DrivenAbout dlg;
        dlg.onInit = c.act;
        EXPECT_EQ(dlg.DoModal(), c.code) << c.what;
        EXPECT_FALSE(dlg.IsWindow()) << c.what;
    }
}

}  // namespace
