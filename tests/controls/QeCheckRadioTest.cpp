/*
 * Tests QeCheckButton and QeRadioButton through a headless host built from markup for each case.
 * The fixture adds a mark skin of 40×20 and a focus skin that record their draws, plus a string
 * "on" and a colour "red" for @string and @color references. Each test builds the host with Make
 * and then drives it with mouse, key and focus events or paints it directly. The host is reset
 * before the next case is built. The tests cover the autoCheck behaviour, radio grouping, the
 * two-state text, tooltip and colour, retranslation when the language changes, the skin index for
 * each state, and where the caption is placed.
 */
#include "controls/ControlRegistration.h"
#include "controls/QeCheckButton.h"
#include "controls/QeRadioButton.h"
#include "tests/controls/RecordingSkin.h"
#include "kit/STranslator.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;
using controlstest::DrawCall;
using controlstest::RecordingSkin;

namespace {

class CheckRadio : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        RegisterControlFactories(m_app.get());
        // The mark skin's size becomes the controls' desired size, so GetDesiredSize returns 40×20
        // later.
        m_mark = new RecordingSkin({40, 20});
        m_focus = new RecordingSkin;
        m_app->GetUiDef().AddSkin(u"mark", m_mark);
        m_app->GetUiDef().AddSkin(u"focus", m_focus);
        m_app->GetUiDef().Strings().Set(u"on", u"Switched on");
        m_app->GetUiDef().Colors().Set(u"red", RGBA(255, 0, 0, 255));
    }
    void TearDown() override
    {
        m_host.reset();
        m_mark->Release();
        m_focus->Release();
        KitTest::TearDown();
    }
    void Make(const std::string& body)
    {
        // Each call replaces the previous host. UpdateWindow lays it out, so hit tests by
        // coordinate work right away.
        m_host = MakeHost("<SOUI width=\"300\" height=\"200\"><root>" + body + "</root></SOUI>");
        m_host->UpdateWindow();
    }
    SWindow* Get(const char16_t* name) { return m_host->FindChildByName(name); }
    // The count lives in a shared_ptr held both by the handler and by m_counters, so it can still
    // be read after the host is rebuilt. m_counters is never cleared, so each call returns a new
    // index into it.
    int CountCommands(SWindow* w)
    {
        auto n = std::make_shared<int>(0);
        w->SubscribeEvent(EVT_CMD, [n](EventArgs*) {
            ++*n;
            return true;
        });
        m_counters.push_back(n);
        return static_cast<int>(m_counters.size()) - 1;
    }
    int Commands(int counter) const { return *m_counters[counter]; }
    HWND Hwnd() const { return m_host->GetHwnd(); }

    RecordingSkin* m_mark = nullptr;
    RecordingSkin* m_focus = nullptr;
    std::unique_ptr<SHostWnd> m_host;
    std::vector<std::shared_ptr<int>> m_counters;
};

// Clicks, presses released outside, keys and focus against autoCheck.
TEST_F(CheckRadio, MouseAndKeyMatrix)
{
    // Click at (20,15) lands inside "b" at 10,10,40×20. ReleaseOutside presses there and lets go
    // at (250,150), outside both buttons.
    enum Action { Click, ReleaseOutside, Space, OtherKey, Focus };
    struct Case {
        const char* tag;
        const char* autoCheck;
        bool startChecked;
        Action action;
        bool checkedAfter;
        int commands;
    } cases[] = {
        {"qecheckbtn", "0", false, Click, false, 1},
        {"qecheckbtn", "0", false, Space, false, 1},
        {"qecheckbtn", "1", false, Click, true, 1},
        {"qecheckbtn", "1", true, Click, false, 1},
        {"qecheckbtn", "0x1", false, Click, true, 1},  // hexadecimal is a number too
        {"qecheckbtn", "1", false, ReleaseOutside, false, 0},
        {"qecheckbtn", "1", false, Space, true, 1},
        {"qecheckbtn", "1", true, Space, false, 1},
        {"qecheckbtn", "1", false, OtherKey, false, 0},
        {"qecheckbtn", "1", false, Focus, false, 0},
        {"qeradiobtn", "0", false, Click, false, 1},
        {"qeradiobtn", "1", false, Click, true, 1},
        {"qeradiobtn", "1", true, Click, true, 1},  // a checked radio stays checked
        {"qeradiobtn", "1", false, ReleaseOutside, true, 0},
        {"qeradiobtn", "1", false, Focus, true, 0},
        {"qeradiobtn", "0", false, Focus, false, 0},
        {"qeradiobtn", "1", false, Space, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " autoCheck=" + c.autoCheck + " case " + std::to_string(n));
        // A second control "other" of the same tag exists only so the Focus case can move the
        // focus away and back.
        Make(std::string("<") + c.tag + " name=\"b\" pos=\"10,10,@40,@20\" skin=\"mark\" autoCheck=\"" + c.autoCheck +
             "\" checked=\"" + (c.startChecked ? "1" : "0") + "\"/><" + c.tag +
             " name=\"other\" pos=\"100,10,@40,@20\" skin=\"mark\"/>");
        SWindow* b = Get(u"b");
        ASSERT_NE(b, nullptr);
        int counter = CountCommands(b);
        BOOL handled = FALSE;
        switch (c.action) {
        case Click:
            HeadlessBackend::Click(Hwnd(), 20, 15);
            break;
        case ReleaseOutside:
            HeadlessBackend::MouseDown(Hwnd(), 20, 15);
            HeadlessBackend::MouseUp(Hwnd(), 250, 150);
            break;
        case Space:
            b->SetFocus();
            HeadlessBackend::Key(Hwnd(), VK_SPACE);
            break;
        case OtherKey:
            b->SSendMessage(WM_KEYDOWN, 'A', 0, &handled);
            // 'A' is sent straight to the control, and handled must come back TRUE even though
            // nothing toggles.
            EXPECT_TRUE(handled) << "a check button consumes every key";
            break;
        case Focus:
            Get(u"other")->SetFocus();
            b->SetFocus();
            break;
        }
        // With autoCheck 0 a click still fires one command but leaves the check alone. An
        // autoCheck radio ends up checked after focus alone, or after a press released outside,
        // with no command in either case.
        EXPECT_EQ(b->IsChecked(), c.checkedAfter);
        EXPECT_EQ(Commands(counter), c.commands);
        // No action leaves the control in the pushed state, including a press released outside.
        EXPECT_FALSE(b->GetState() & WndState_PushDown);
        m_host.reset();
        ++n;
    }
}

TEST_F(CheckRadio, CheckingARadioClearsTheOtherOfItsGroup)
{
    Make(R"(<qeradiobtn name="a" pos="0,0,@40,@20" skin="mark" autoCheck="1" checked="1"/>
            <qeradiobtn name="b" pos="50,0,@40,@20" skin="mark" autoCheck="1"/>)");
    // (60,10) is inside "b". Checking it clears "a", its sibling under the same parent.
    HeadlessBackend::Click(Hwnd(), 60, 10);
    EXPECT_TRUE(Get(u"b")->IsChecked());
    EXPECT_FALSE(Get(u"a")->IsChecked());
}

// Tooltip, caption and colour follow the checked bit only; a flag given
// before its texts takes effect when they arrive.
TEST_F(CheckRadio, TwoStateTipsCaptionsAndColours)
{
    // @string/on resolves to "Switched on" and @color/red to pure red. So the checked step proves
    // that the second text and second colour are resolved from the UI definition.
    for (const char* tag : {"qecheckbtn", "qeradiobtn"}) {
        SCOPED_TRACE(tag);
        Make(std::string("<") + tag + R"( name="b" pos="0,0,@40,@20" skin="mark" autoCheck="1"
                 multitext="1" text1="Off" text2="@string/on" multiTip="false" tip1="Turn on" tip2="Turn off"
                 colorText="#000000" multicolor="1" colortext2="@color/red"/>)");
        auto* b = Get(u"b");
        struct Step {
            const char* what;
            const char16_t* text;
            const char16_t* tip;
            COLORREF color;
        };
        auto expect = [&](const Step& s) {
            EXPECT_EQ(b->GetWindowText(), s.text) << s.what;
            EXPECT_EQ(b->GetToolTipText(), s.tip) << s.what;
            EXPECT_EQ(b->GetTextColor(0), s.color) << s.what;
        };
        expect({"loaded", u"Off", u"Turn on", RGBA(0, 0, 0, 255)});
        HeadlessBackend::MouseMove(Hwnd(), 10, 10);
        ASSERT_TRUE(b->GetState() & WndState_Hover);
        // Hover, push-down and disable together must not switch the text, tooltip or colour; only
        // the check bit does.
        b->ModifyState(WndState_PushDown | WndState_Disable, 0);
        expect({"hovered, pressed, disabled", u"Off", u"Turn on", RGBA(0, 0, 0, 255)});
        b->ModifyState(0, WndState_PushDown | WndState_Disable);
        b->SetCheck(true);
        expect({"checked", u"Switched on", u"Turn off", RGBA(255, 0, 0, 255)});
        b->SetCheck(false);
        expect({"unchecked again", u"Off", u"Turn on", RGBA(0, 0, 0, 255)});
        m_host.reset();
    }
}

TEST_F(CheckRadio, FlagsOffLeaveTheKitTextsAlone)
{
    // multitext="0" keeps the inner "Caption" even when checked. With no multiTip attribute, tip2
    // is ignored and the plain tip stays.
    Make(R"(<qecheckbtn name="b" pos="0,0,@40,@20" skin="mark" autoCheck="1" tip="plain" text1="Off" text2="On"
             multitext="0" tip2="never">Caption</qecheckbtn>)");
    auto* b = Get(u"b");
    b->SetCheck(true);
    EXPECT_EQ(b->GetWindowText(), u"Caption");
    EXPECT_EQ(b->GetToolTipText(), u"plain");
}

TEST_F(CheckRadio, TextsFollowTheLanguage)
{
    Make(R"(<qecheckbtn name="b" pos="0,0,@40,@20" skin="mark" multitext="1" text1="Off" text2="On"/>)");
    auto* b = Get(u"b");
    EXPECT_EQ(b->GetWindowText(), u"Off");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        R"(<language name="cn"><context name=""><string src="Off" tr="关"/><string src="On"
            tr="开"/></context></language>)"));
    auto* tr = new STranslator;
    ASSERT_TRUE(tr->Load(doc.child("language")));
    m_app->GetTranslator().InstallTranslator(tr);
    tr->Release();
    m_app->GetTranslator().SetLanguage(u"cn");
    // OnLanguageChanged retranslates the current text at once, and later check changes pick up the
    // translated text for the other state ("开").
    m_app->OnLanguageChanged();
    EXPECT_EQ(b->GetWindowText(), u"关");
    b->SetCheck(true);
    EXPECT_EQ(b->GetWindowText(), u"开");
}

// The mark skin covers the whole control in the check box's eight states;
// the focus skin (when one is named) replaces the focus rectangle.
TEST_F(CheckRadio, DrawCallsPerState)
{
    for (const char* tag : {"qecheckbtn", "qeradiobtn"}) {
        SCOPED_TRACE(tag);
        Make(std::string("<") + tag + R"( name="b" pos="10,10,@60,@30" skin="mark"/><)" + tag +
             R"( name="f" pos="100,10,@60,@30" skin="mark" focusSkin="focus"/>)");
        auto* b = Get(u"b");
        // No size is given to the control itself, so the desired size is the mark skin's 40×20.
        EXPECT_EQ(b->GetDesiredSize(-1), (CSize{40, 20}));
        struct Case {
            DWORD state;
            int index;
        } cases[] = {
            {0, 0},
            {WndState_Hover, 1},
            {WndState_PushDown | WndState_Hover, 2},
            {WndState_Disable, 3},
            {WndState_Check, 4},
            {WndState_Check | WndState_Hover, 5},
            {WndState_Check | WndState_PushDown, 6},
            {WndState_Check | WndState_Disable | WndState_Hover, 7},
        };
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
        for (const Case& c : cases) {
            // 0x17 limits the bits that are cleared to the state bits this table uses, so each
            // case starts from only its own bits.
            b->ModifyState(c.state, ~c.state & 0x17);
            m_mark->calls.clear();
            SRenderTarget rt(s);
            b->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
            // The draw covers the whole control, 10,10 to 70,40, exactly once per paint.
            EXPECT_EQ(m_mark->calls, (std::vector<DrawCall>{{{10, 10, 70, 40}, c.index}})) << std::hex << c.state;
        }
        auto* f = Get(u"f");
        f->SetFocus();
        m_mark->calls.clear();
        m_focus->calls.clear();
        SRenderTarget rt(s);
        f->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
        EXPECT_EQ(m_mark->calls, (std::vector<DrawCall>{{{100, 10, 160, 40}, 0}}));
        // With a focus skin named, the focused control draws it over the same whole rect, at index
        // 0.
        EXPECT_EQ(m_focus->calls, (std::vector<DrawCall>{{{100, 10, 160, 40}, 0}}));
        cairo_surface_destroy(s);
        m_host.reset();
    }
}

TEST_F(CheckRadio, CaptionIsCentredOverTheWholeControl)
{
    Make(R"(<qecheckbtn name="b" pos="10,10,@60,@30" skin="mark" padding="5">Hi</qecheckbtn>)");
    auto* b = sobj_cast<QeCheckButton>(Get(u"b"));
    ASSERT_NE(b, nullptr);
    // The padding of 5 does not shrink the text rect, which is the full control rect. The low two
    // bits of the alignment give horizontal centring.
    EXPECT_EQ(b->GetTextRect(), (CRect{10, 10, 70, 40}));
    EXPECT_EQ(b->GetTextAlign() & 3u, static_cast<UINT>(DT_CENTER));
}

}  // namespace
