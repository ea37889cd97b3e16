// The skinned message box on the headless backend: the template or the
// built-in layout, translated caption, text and buttons, and the answer of
// each way of ending it (buttons clicked, Escape, Return, closing).
#include "KitFixture.h"

#include "kit/SMessageBox.h"
#include "kit/SRenderTarget.h"
#include "kit/STranslator.h"
#include "kit/WindowApi.h"
#include "tests/support/DrawnText.h"

using namespace SOUI;
using kittest::KitTest;
using H = HeadlessBackend;

namespace {

constexpr char kTemplate[] = R"(<SOUI name="msgbox" width="300" height="140"><root>
    <text name="msgtitle" pos="0,0,-0,20"/>
    <text name="msgtext" pos="0,24,-0,60" multiLines="1"/>
    <window pos="0,-30,-0,-0" layout="hbox"><window weight="1"/>
      <button name="button1st" size="60,24"/><button name="button2nd" size="60,24"/><button name="button3rd"
          size="60,24"/>
    </window></root></SOUI>)";

// What the test saw of the box while it was open.
struct Seen {
    WString title, text, nativeTitle;
    std::vector<WString> buttons;  // texts of the visible buttons, in order
    bool active = false;
};

class MessageBox : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_res->Add("translator", "en", R"(<language name="en"><context name="">
            <string src="提示" tr="Prompt"/><string src="播放的文件已经丢失" tr="The music file has been lost"/>
            <string src="确定" tr="OK"/><string src="取消" tr="Cancel"/><string src="是" tr="Yes"/><string src="否"
                tr="No"/>
            </context></language>)");
        m_res->Add("LAYOUT", "XML_MSGBOX", kTemplate);
        m_res->Install(*m_app);
        pugi::xml_document doc;
        ASSERT_TRUE(m_app->LoadXmlDocument(doc, u"translator:en"));
        auto* tr = new STranslator;
        ASSERT_TRUE(tr->Load(doc.child("language")));
        m_app->GetTranslator().InstallTranslator(tr);
        tr->Release();
    }
    void InstallTemplate()
    {
        pugi::xml_document doc;
        ASSERT_TRUE(m_app->LoadXmlDocument(doc, u"LAYOUT:XML_MSGBOX"));
        ASSERT_TRUE(SetMsgTemplate(doc.child("SOUI")));
    }
    // Shows a box; once it runs, records what it shows and does the action
    // to the box's window.
    INT_PTR Show(UINT type, std::function<void(SMessageBoxImpl&)> action, Seen& seen)
    {
        m_app->GetMsgLoop().PostTask([&seen, action] {
            auto* box = dynamic_cast<SMessageBoxImpl*>(SApplication::getSingleton().LookupHwnd(GetActiveWindow()));
            ASSERT_NE(box, nullptr);
            seen.active = true;
            seen.nativeTitle = box->GetWindowText();
            if (SWindow* w = box->FindChildByName(u"msgtitle"))
                seen.title = w->GetWindowText();
            if (SWindow* w = box->FindChildByName(u"msgtext"))
                seen.text = w->GetWindowText();
            for (auto name : {u"button1st", u"button2nd", u"button3rd"})
                if (SWindow* b = box->FindChildByName(name); b && b->IsVisible(true))
                    seen.buttons.push_back(b->GetWindowText());
            action(*box);
        });
        return SMessageBox(nullptr, u"播放的文件已经丢失", u"提示", type);
    }
    static std::function<void(SMessageBoxImpl&)> ClickButton(const char16_t* name)
    {
        return [name](SMessageBoxImpl& box) {
            SWindow* b = box.FindChildByName(name);
            ASSERT_NE(b, nullptr);
            CRect r = b->GetWindowRect();
            H::Click(box.GetHwnd(), r.left + r.Width() / 2, r.top + r.Height() / 2);
        };
    }
    static std::function<void(SMessageBoxImpl&)> PressKey(UINT vk)
    {
        return [vk](SMessageBoxImpl& box) { H::Key(box.GetHwnd(), vk); };
    }
};

TEST_F(MessageBox, TemplateShowsTheTranslatedTextsAndOkEndsIt)
{
    InstallTemplate();
    Seen seen;
    EXPECT_EQ(Show(MB_OK, ClickButton(u"button1st"), seen), IDOK);
    EXPECT_TRUE(seen.active);
    EXPECT_EQ(seen.title, u"Prompt");
    EXPECT_EQ(seen.nativeTitle, u"Prompt");
    EXPECT_EQ(seen.text, u"The music file has been lost");
    EXPECT_EQ(seen.buttons, (std::vector<WString>{u"OK"}));
    EXPECT_EQ(GetActiveWindow(), nullptr);  // nothing was active before
}

TEST_F(MessageBox, BuiltInLayoutShowsWithoutATemplate)
{
    ASSERT_TRUE(SetMsgTemplate(pugi::xml_node()));
    Seen seen;
    EXPECT_EQ(Show(MB_OKCANCEL, ClickButton(u"button2nd"), seen), IDCANCEL);
    EXPECT_EQ(seen.title, u"Prompt");
    EXPECT_EQ(seen.text, u"The music file has been lost");
    EXPECT_EQ(seen.buttons, (std::vector<WString>{u"OK", u"Cancel"}));
}

TEST_F(MessageBox, EachWayOfEndingGivesItsAnswer)
{
    InstallTemplate();
    struct Case {
        UINT type;
        std::function<void(SMessageBoxImpl&)> action;
        INT_PTR expected;
        std::vector<WString> buttons;
        const char* what;
    };
    const Case cases[] = {
        {MB_OK, PressKey(VK_ESCAPE), IDOK, {u"OK"}, "ok, escape"},
        {MB_OK, PressKey(VK_RETURN), IDOK, {u"OK"}, "ok, return"},
        {MB_OK, [](SMessageBoxImpl& b) { b.PostMessage(WM_CLOSE); }, IDOK, {u"OK"}, "ok, closed"},
        {MB_OKCANCEL, ClickButton(u"button1st"), IDOK, {u"OK", u"Cancel"}, "okcancel, ok"},
        {MB_OKCANCEL, PressKey(VK_ESCAPE), IDCANCEL, {u"OK", u"Cancel"}, "okcancel, escape"},
        {MB_OKCANCEL, PressKey(VK_RETURN), IDOK, {u"OK", u"Cancel"}, "okcancel, return"},
        {MB_OKCANCEL,
         [](SMessageBoxImpl& b) { b.PostMessage(WM_CLOSE); },
         IDCANCEL,
         {u"OK", u"Cancel"},
         "okcancel, closed"},
        {MB_YESNO, ClickButton(u"button1st"), IDYES, {u"Yes", u"No"}, "yesno, yes"},
        {MB_YESNO, ClickButton(u"button2nd"), IDNO, {u"Yes", u"No"}, "yesno, no"},
        {MB_YESNO, PressKey(VK_ESCAPE), IDNO, {u"Yes", u"No"}, "yesno, escape"},
    };
    for (const Case& c : cases) {
        Seen seen;
        EXPECT_EQ(Show(c.type, c.action, seen), c.expected) << c.what;
        EXPECT_EQ(seen.buttons, c.buttons) << c.what;
    }
}

// Every line of a notice shows: a text taller than the template's "msgtext"
// makes the box taller, then wider, up to the work area, and no more; a
// template whose text keeps its size leaves the box as it is.
TEST_F(MessageBox, TheBoxGrowsWithItsTextUpToTheWorkArea)
{
    const char* anchored = R"(<SOUI width="300" height="140"><root>
        <text name="msgtitle" pos="0,0,-0,20"/>
        <text name="msgtext" pos="10,24,-10,-34" multiLines="1"/>
        <window pos="0,-30,-0,-0" layout="hbox"><window weight="1"/><button name="button1st" size="60,24"/>
          <button name="button2nd" size="60,24"/><button name="button3rd" size="60,24"/></window></root></SOUI>)";
    auto& backend = static_cast<H&>(m_app->GetBackend());
    backend.SetWorkArea({0, 0, 800, 600});
    const WString longPath =
        u"/home/someone/" + WString(94, u'd') + u"/KelvaroZr5/zr5config.ini.damaged";  // no blank to wrap at
    WString manyLines;
    for (int i = 0; i < 80; ++i)
        manyLines += u"line " + IntToWString(i) + u"\n";
    const struct {
        const char* what;
        const char* layout;  // the template
        WString text;
        bool fits;      // every line inside msgtext
        CSize atLeast;  // the box's size
        CSize atMost;
    } cases[] = {
        {"one line", anchored, u"short", true, {300, 140}, {300, 140}},
        {"a notice with a long path",
         anchored,
         u"The settings file was damaged: a copy of it is kept, and everything that could be read from it is in use.\n"
         u"Left out: 1 custom effect, 1 hotkey.\n" +
             longPath,
         true,
         {300, 141},
         {300, 600}},
        {"more than the screen holds", anchored, manyLines + manyLines, false, {800, 600}, {800, 600}},
        {"msgtext of a fixed size", kTemplate, manyLines, false, {300, 140}, {300, 140}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.layout));
        ASSERT_TRUE(SetMsgTemplate(doc.child("SOUI")));
        CSize box;
        testsupport::DrawnTextReading reading;
        m_app->GetMsgLoop().PostTask([&] {
            auto* shown = dynamic_cast<SMessageBoxImpl*>(SApplication::getSingleton().LookupHwnd(GetActiveWindow()));
            ASSERT_NE(shown, nullptr);
            box = {shown->GetWindowRect().Width(), shown->GetWindowRect().Height()};
            SWindow* body = shown->FindChildByName(u"msgtext");
            const CRect room = body->GetTextRect();
            const CRect inBox = shown->GetRoot()->GetClientRect();
            EXPECT_TRUE(inBox.left <= room.left && room.right <= inBox.right && room.bottom <= inBox.bottom);
            // What fits is what can be read back out of the box's picture.
            shown->UpdateWindow();
            reading = testsupport::ReadDrawnText(shown->GetSurface(), room, body->GetWindowText(), body->GetFont(),
                                                 body->GetTextColor(0));
            shown->EndDialog(IDOK);
        });
        SMessageBox(nullptr, c.text, u"提示", MB_OK);
        EXPECT_EQ(reading.whole, c.fits) << reading.problem;
        EXPECT_GE(box.cx, c.atLeast.cx);
        EXPECT_GE(box.cy, c.atLeast.cy);
        EXPECT_LE(box.cx, c.atMost.cx);
        EXPECT_LE(box.cy, c.atMost.cy);
    }
}

TEST_F(MessageBox, TheActiveWindowComesBackAndBadTemplatesAreRefused)
{
    auto owner = MakeHost(R"(<SOUI width="100" height="50"><root/></SOUI>)", "XML_OWNER");
    SetForegroundWindow(owner->GetHwnd());
    Seen seen;
    m_app->GetMsgLoop().PostTask([&] {
        seen.active = GetActiveWindow() != owner->GetHwnd() && GetActiveWindow() != nullptr;
        H::Key(GetActiveWindow(), VK_RETURN);
    });
    EXPECT_EQ(SMessageBox(owner->GetHwnd(), u"text", u"caption", MB_OK), IDOK);
    EXPECT_TRUE(seen.active);
    EXPECT_EQ(GetActiveWindow(), owner->GetHwnd());

    pugi::xml_document doc;
    doc.load_string("<LAYOUT/>");
    EXPECT_FALSE(SetMsgTemplate(doc.first_child()));
}

}  // namespace

namespace {

// A box over a window: the window takes no input while the box runs (a click
// behind the box cannot raise a second one), a key held since before the box
// does not answer it, and the window takes input again afterwards.
TEST_F(MessageBox, OwnerIsDisabledWhileTheBoxRunsAndHeldKeysDoNotAnswerIt)
{
    InstallTemplate();
    auto owner = MakeHost(R"(<SOUI width="200" height="100"><root>
        <imgbtn id="3600" name="btn_a" pos="10,10,@50,@20"/></root></SOUI>)");
    int clicks = 0;
    owner->GetEventSet().SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        ++clicks;
        return true;
    });
    const HWND ownerHwnd = owner->GetHwnd();
    bool disabledWhileOpen = false, stillOpenAfterRepeat = false;
    m_app->GetMsgLoop().PostTask([&] {
        auto* box = dynamic_cast<SMessageBoxImpl*>(SApplication::getSingleton().LookupHwnd(GetActiveWindow()));
        ASSERT_NE(box, nullptr);
        disabledWhileOpen = !IsWindowEnabled(ownerHwnd);
        H::Click(ownerHwnd, 20, 15);
        H::Key(ownerHwnd, VK_RETURN);
        PostMessage(box->GetHwnd(), WM_KEYDOWN, VK_RETURN, 0x40000000);  // auto-repeat
        PostMessage(box->GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 0x40000000);
        H::Pump();
        stillOpenAfterRepeat = box->IsModalRunning();
        H::Key(box->GetHwnd(), VK_RETURN);
    });
    EXPECT_EQ(SMessageBox(ownerHwnd, u"播放的文件已经丢失", u"提示", MB_OK), IDOK);
    EXPECT_TRUE(disabledWhileOpen);
    EXPECT_TRUE(stillOpenAfterRepeat);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(IsWindowEnabled(ownerHwnd));
    H::Click(ownerHwnd, 20, 15);
    EXPECT_EQ(clicks, 1);

    // A window disabled by its caller stays disabled after the box.
    EnableWindow(ownerHwnd, FALSE);
    m_app->GetMsgLoop().PostTask([] { H::Key(GetActiveWindow(), VK_RETURN); });
    SMessageBox(ownerHwnd, u"播放的文件已经丢失", u"提示", MB_OK);
    EXPECT_FALSE(IsWindowEnabled(ownerHwnd));
}

// The window manager's Close (the system command) on a window a box
// disabled does not close it: the box comes forward and keeps running, and
// only its own answer ends it. Once the box is gone the same Close closes
// the window.
TEST_F(MessageBox, TheWindowManagersCloseOfTheOwnerBringsTheBoxForward)
{
    InstallTemplate();
    auto owner = MakeHost(R"(<SOUI width="200" height="100"><root/></SOUI>)");
    auto other = MakeHost(R"(<SOUI width="200" height="100"><root/></SOUI>)");
    const HWND ownerHwnd = owner->GetHwnd();
    bool ownerAlive = false, boxRunning = false, boxActive = false;
    m_app->GetMsgLoop().PostTask([&] {
        auto* box = dynamic_cast<SMessageBoxImpl*>(SApplication::getSingleton().LookupHwnd(GetActiveWindow()));
        ASSERT_NE(box, nullptr);
        SetForegroundWindow(other->GetHwnd());  // the user went elsewhere
        PostMessage(ownerHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        H::Pump();
        ownerAlive = IsWindow(ownerHwnd);
        boxRunning = box->IsModalRunning();
        boxActive = GetActiveWindow() == box->GetHwnd();
        H::Key(box->GetHwnd(), VK_RETURN);
    });
    EXPECT_EQ(SMessageBox(ownerHwnd, u"播放的文件已经丢失", u"提示", MB_OK), IDOK);
    EXPECT_TRUE(ownerAlive);
    EXPECT_TRUE(boxRunning);
    EXPECT_TRUE(boxActive);
    ASSERT_TRUE(IsWindow(ownerHwnd));

    PostMessage(ownerHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    H::Pump();
    EXPECT_FALSE(IsWindow(ownerHwnd));
}

// A held Space or Return clicks a focused button once, not at every repeat.
TEST_F(MessageBox, HeldKeyClicksAButtonOnce)
{
    auto host = MakeHost(R"(<SOUI width="200" height="100"><root>
        <imgbtn id="3600" name="btn_a" pos="10,10,@50,@20"/></root></SOUI>)");
    int clicks = 0;
    host->GetEventSet().SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        ++clicks;
        return true;
    });
    H::Click(host->GetHwnd(), 20, 15);  // focuses the button
    ASSERT_EQ(clicks, 1);
    for (UINT vk : {VK_SPACE, VK_RETURN}) {
        H::Key(host->GetHwnd(), vk);
        for (int i = 0; i < 5; ++i)
            PostMessage(host->GetHwnd(), WM_KEYDOWN, vk, 0x40000000);
        H::KeyUp(host->GetHwnd(), vk);
    }
    EXPECT_EQ(clicks, 3);
}

}  // namespace
