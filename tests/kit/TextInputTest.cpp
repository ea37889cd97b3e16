// The edit control, the hotkey control and the dialog keys on the headless
// backend: typing through WM_CHAR as the input method delivers it, the length
// limit (never half a surrogate pair), selection, the clipboard, key
// combinations with the modifiers held, Tab/Enter/Escape in a modal dialog,
// and the language broadcast.
#include "kit/SHostDialog.h"
#include "kit/SHotKeyCtrl.h"
#include "kit/SRichEdit.h"
#include "kit/WindowApi.h"
#include "tests/kit/KitFixture.h"

#include <set>

using namespace SOUI;
using H = HeadlessBackend;

namespace {

using TextInput = kittest::KitTest;

const char* kLayout = R"(<SOUI width="300" height="120"><root>
    <richedit name="edit" pos="10,10,@200,@28" inset="10,5,10,5" multilines="0"/>
    <hotkey name="key" pos="10,50,@200,@28" inset="10,5,10,5"/>
    <button name="btnOK" id="1" pos="10,90,@60,@24">OK</button>
    <button name="btnCancel" pos="80,90,@60,@24">Cancel</button></root></SOUI>)";

// A pair: U+1F600 as UTF-16.
const std::u16string kSmile = u"\U0001F600";

TEST_F(TextInput, TypingEditingAndTheLimitNeverSplitAPair)
{
    auto host = MakeHost(kLayout);
    auto* edit = host->FindChildByName2<SRichEdit>(u"edit");
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    const HWND hwnd = host->GetHwnd();
    H::Type(hwnd, u"名字 ab");
    EXPECT_EQ(edit->GetWindowText(), u"名字 ab");
    H::Key(hwnd, VK_LEFT);
    H::Key(hwnd, VK_BACK);  // the space-side neighbour of "b": "a"
    EXPECT_EQ(edit->GetWindowText(), u"名字 b");
    H::Key(hwnd, VK_HOME);
    H::Key(hwnd, VK_DELETE);
    EXPECT_EQ(edit->GetWindowText(), u"字 b");
    H::Type(hwnd, {u'\x01', u'\x7f'});  // Ctrl+A as a character is no text
    EXPECT_EQ(edit->GetWindowText(), u"字 b");

    struct Case {
        const char* what;
        int limit;
        std::u16string initial;
        std::u16string typed;
        std::u16string expected;
    } cases[] = {
        {"typing stops at the limit", 5, u"", u"abcdefg", u"abcde"},
        {"a pair that does not fit is left out", 5, u"", u"abcd" + kSmile, u"abcd"},
        {"a pair that fits is kept whole", 6, u"", u"abcd" + kSmile + u"x", u"abcd" + kSmile},
        {"a longer text already there stays, typing adds nothing", 3, u"ab" + kSmile, u"x", u"ab" + kSmile},
        {"no limit given: the default", 0, u"", u"xyz", u"xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->LimitText(100);
        edit->SetWindowText(c.initial);
        edit->LimitText(c.limit);
        H::Type(hwnd, c.typed);
        EXPECT_EQ(edit->GetWindowText(), c.expected);
    }
    EXPECT_EQ(edit->GetLimitText(), SRichEdit::kDefaultLimit);

    // The caret steps over a pair as one character.
    edit->SetWindowText(u"a" + kSmile + u"b");
    H::Key(hwnd, VK_LEFT);
    H::Key(hwnd, VK_LEFT);
    H::Key(hwnd, VK_BACK);
    EXPECT_EQ(edit->GetWindowText(), kSmile + u"b");
}

TEST_F(TextInput, SelectionAndClipboard)
{
    auto host = MakeHost(kLayout);
    auto* edit = host->FindChildByName2<SRichEdit>(u"edit");
    const HWND hwnd = host->GetHwnd();
    edit->SetFocus();
    edit->SetWindowText(u"hello world");
    edit->SetSel(0, 65535, true);
    int s = -1, e = -1;
    edit->GetSel(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 11);
    H::Type(hwnd, u"X");  // typing replaces the selection
    EXPECT_EQ(edit->GetWindowText(), u"X");

    edit->SetWindowText(u"hello world");
    edit->SetSel(0, 5);
    H::KeyCombo(hwnd, {VK_CONTROL}, 'C');
    EXPECT_EQ(m_backend->GetClipboardText(), u"hello");
    H::Key(hwnd, VK_END);
    H::KeyCombo(hwnd, {VK_CONTROL}, 'V');
    EXPECT_EQ(edit->GetWindowText(), u"hello worldhello");
    H::KeyCombo(hwnd, {VK_SHIFT}, VK_HOME);  // selects to the start
    H::KeyCombo(hwnd, {VK_CONTROL}, 'X');
    EXPECT_EQ(edit->GetWindowText(), u"");
    EXPECT_EQ(m_backend->GetClipboardText(), u"hello worldhello");
    // A pasted second line is not taken.
    m_backend->SetClipboardText(u"one\ntwo");
    H::KeyCombo(hwnd, {VK_CONTROL}, 'V');
    EXPECT_EQ(edit->GetWindowText(), u"one");

    // Clicking places the caret: at the far left, before everything. The
    // input method is told where the caret is.
    host->UpdateWindow();
    H::Click(hwnd, 12, 24);
    H::Type(hwnd, u">");
    EXPECT_EQ(edit->GetWindowText(), u">one");
    host->UpdateWindow();
    const CRect caret = m_backend->PeerOf(hwnd)->inputCaret;
    EXPECT_GT(caret.left, 10 + 10);  // past the inset and the ">"
    EXPECT_LT(caret.left, 10 + 10 + 20);
    EXPECT_GE(caret.top, 10 + 5);
}

// The input method's composition shows at the caret, in place of the
// selection, exactly as the text will once committed plus an underline, while
// the text itself stays as it was; the caret (where the input method puts its
// candidate window) moves within it. Committing types the text.
TEST_F(TextInput, CompositionShowsAtTheCaretUntilCommitted)
{
    auto host = MakeHost(kLayout);
    auto* edit = host->FindChildByName2<SRichEdit>(u"edit");
    const HWND hwnd = host->GetHwnd();
    edit->SetFocus();
    // The edit's pixels, and the rows where two renderings differ.
    const CRect area = edit->GetWindowRect();
    const auto render = [&] {
        host->UpdateWindow();
        std::vector<std::uint32_t> px;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                px.push_back(Pixel(host->GetSurface(), x, y));
        return px;
    };
    const auto rowsDiffering = [&](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        std::set<int> rows;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                rows.insert(static_cast<int>(i) / area.Width());
        return rows;
    };
    struct Case {
        const char* what;
        std::u16string text;
        int selStart, selEnd;
        std::u16string composed;
        std::u16string committed;  // the text once the composition is typed
    } cases[] = {
        {"at the caret", u"ab", 1, 1, u"我的", u"a我的b"},
        {"in place of the selection", u"hello", 1, 4, u"wo", u"hwoo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->SetWindowText(c.text);
        edit->SetSel(c.selStart, c.selEnd);
        const int n = static_cast<int>(c.composed.size());
        H::Compose(hwnd, c.composed, 1);
        const std::vector<std::uint32_t> composing = render();
        const CRect caretInside = m_backend->PeerOf(hwnd)->inputCaret;
        H::Compose(hwnd, c.composed, n);
        const std::vector<std::uint32_t> composingAtEnd = render();
        const CRect caretAtEnd = m_backend->PeerOf(hwnd)->inputCaret;
        EXPECT_EQ(edit->GetWindowText(), c.text);
        EXPECT_GT(caretAtEnd.left, caretInside.left);

        H::Compose(hwnd, u"", 0);
        H::Type(hwnd, c.composed);
        EXPECT_EQ(edit->GetWindowText(), c.committed);
        const std::vector<std::uint32_t> typed = render();
        EXPECT_EQ(m_backend->PeerOf(hwnd)->inputCaret, caretAtEnd);
        // Only the underline tells the composition from the typed text.
        EXPECT_EQ(rowsDiffering(composingAtEnd, typed).size(), 1u);
        EXPECT_NE(composing, composingAtEnd);  // the caret inside it
    }
    // Without the focus the composition is not the edit's.
    edit->SetWindowText(u"ab");
    edit->KillFocus();
    const std::vector<std::uint32_t> plain = render();
    H::Compose(hwnd, u"我", 1);
    EXPECT_EQ(render(), plain);
    H::Compose(hwnd, u"", 0);
}

TEST_F(TextInput, HotKeyControlTakesTheCombinationHeldAtTheKey)
{
    auto host = MakeHost(kLayout);
    auto* key = host->FindChildByName2<SHotKeyCtrl>(u"key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetHotKeyText(), u"无");
    key->SetFocus();
    const HWND hwnd = host->GetHwnd();
    struct Case {
        std::initializer_list<UINT> mods;
        UINT vk;
        WORD wantMods;
        WORD wantVk;
        const char16_t* text;
    } cases[] = {
        {{VK_MENU, VK_CONTROL}, 'A', 3, 'A', u"Ctrl+Alt+A"},
        {{VK_CONTROL, VK_SHIFT}, VK_F1 + 4, 6, VK_F1 + 4, u"Ctrl+Shift+F5"},
        {{}, VK_SPACE, 0, VK_SPACE, u"Space"},
        {{VK_SHIFT}, VK_BACK, 4, VK_BACK, u"Shift+Backspace"},
        {{}, VK_BACK, 0, 0, u"无"},  // Backspace alone clears
    };
    for (const Case& c : cases) {
        H::KeyCombo(hwnd, c.mods, c.vk);
        EXPECT_EQ(key->GetModifiers(), c.wantMods) << U8(c.text);
        EXPECT_EQ(key->GetVirtualKey(), c.wantVk) << U8(c.text);
        EXPECT_EQ(key->GetHotKeyText(), c.text);
    }
    // Modifiers alone show while held and leave no combination.
    H::Key(hwnd, VK_CONTROL);
    EXPECT_EQ(key->GetHotKeyText(), u"Ctrl+");
    H::KeyUp(hwnd, VK_CONTROL);
    EXPECT_EQ(key->GetHotKeyText(), u"无");
    key->SetHotKey(0x74, 6);
    EXPECT_EQ(key->GetHotKeyText(), u"Ctrl+Shift+F5");

    // Ctrl released while another program had the focus is not held after.
    H::Key(hwnd, VK_CONTROL);
    EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);
    PostMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    H::Pump();
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
    H::Key(hwnd, 'V');
    EXPECT_EQ(key->GetHotKeyText(), u"V");
}

class KeyDialog : public SHostDialog {
public:
    KeyDialog() : SHostDialog(u"LAYOUT:XML_TEST") {}
    BOOL _HandleEvent(EventArgs* evt) override
    {
        if (evt->GetID() == EVT_CMD && evt->nameFrom == u"btnOK")
            ++okClicks;
        return SHostDialog::_HandleEvent(evt);
    }
    int okClicks = 0;
};

TEST_F(TextInput, TabMovesFocusEnterIsOkEscapeIsCancel)
{
    m_res->Add("LAYOUT", "XML_TEST", kLayout);
    m_res->Install(*m_app);
    struct Case {
        const char* what;
        std::function<void(KeyDialog&)> action;
        INT_PTR expected;
        int okClicks;
    } cases[] = {
        {"Enter in the edit clicks OK",
         [](KeyDialog& d) {
             d.FindChildByName(u"edit")->SetFocus();
             H::Key(d.GetHwnd(), VK_RETURN);
         },
         IDOK, 1},
        {"Escape cancels", [](KeyDialog& d) { H::Key(d.GetHwnd(), VK_ESCAPE); }, IDCANCEL, 0},
        {"Tab order: edit, hotkey, OK, Cancel, then around",
         [](KeyDialog& d) {
             SWindow* edit = d.FindChildByName(u"edit");
             edit->SetFocus();
             const char16_t* order[] = {u"key", u"btnOK", u"btnCancel", u"edit"};
             for (const char16_t* name : order) {
                 H::Key(d.GetHwnd(), VK_TAB);
                 EXPECT_TRUE(d.FindChildByName(name)->IsFocused()) << U8(name);
             }
             H::KeyCombo(d.GetHwnd(), {VK_SHIFT}, VK_TAB);
             EXPECT_TRUE(d.FindChildByName(u"btnCancel")->IsFocused());
             // Enter on a focused button is that button's click: Cancel is
             // no command of its own here, so the dialog stays; Escape ends.
             H::Key(d.GetHwnd(), VK_RETURN);
             EXPECT_TRUE(d.IsModalRunning());
             H::Key(d.GetHwnd(), VK_ESCAPE);
         },
         IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDialog dlg;
        m_app->GetMsgLoop().PostTask([&dlg, &c] { c.action(dlg); });
        EXPECT_EQ(dlg.DoModal(), c.expected);
        EXPECT_EQ(dlg.okClicks, c.okClicks);
    }
}

TEST_F(TextInput, LanguageBroadcastTranslatesTheTreeAgain)
{
    auto host = MakeHost(R"(<SOUI width="100" height="40" name="dlg"><root>
        <text name="t" pos="0,0,@100,@20">确定</text><richedit name="e" pos="0,20,@100,@20"
            text="确定"/></root></SOUI>)");
    pugi::xml_document doc;
    doc.load_string(R"(<language name="en"><context name="dlg"><string src="确定" tr="OK"/></context></language>)");
    ASSERT_EQ(m_app->GetTranslator().InstallFromXml(doc.child("language")), u"en");
    host->SendMessage(UM_SETLANGUAGE);
    EXPECT_EQ(host->FindChildByName(u"t")->GetWindowText(), u"OK");
    // The user's text is never translated.
    EXPECT_EQ(host->FindChildByName2<SRichEdit>(u"e")->GetWindowText(), u"确定");
    host->SendMessage(UM_SETCOLORIZE, 0x320000);
    EXPECT_EQ(host->GetColorize(), 0x320000u);
}

}  // namespace
