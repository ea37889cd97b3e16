// The text and hotkey input dialogs on their own, with the program's
// layouts: every way of ending them, the checks of the OK button, and the
// code a combination gives.
#include "tests/app/PadTestSupport.h"

#include "app/dialogs/SDlgInput.h"
#include "app/dialogs/SInputHotKeyDlg.h"
#include "kit/SRichEdit.h"

using namespace SOUI;
using padtest::PadTest;
using H = HeadlessBackend;

namespace {

// Finds the kit's host object behind a native handle. The cast yields null for a window that is
// not an SHostWnd, and the callers dereference the result, so only dialog handles are passed.
SHostWnd* HostOf(HWND hwnd)
{
    return dynamic_cast<SHostWnd*>(FromHandle(hwnd));
}

void ClickNamed(HWND dlg, const char16_t* name)
{
    SHostWnd* host = HostOf(dlg);
    // UpdateWindow first, so the child rectangles match the current layout before the centre is
    // taken.
    host->UpdateWindow();
    CPoint c = host->FindChildByName(name)->GetWindowRect().CenterPoint();
    H::Click(dlg, c.x, c.y);
}

class InputDialogs : public PadTest {
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        InstallTranslator(u"en");
    }
    // The bubble's text now, empty without one.
    static WString Bubble()
    {
        // The tip window is looked up through CTipWnd::Current and lives apart from any dialog, so
        // an empty string here means no bubble is up at all.
        return CTipWnd::Current() ? CTipWnd::Current()->FindChildByName(u"txt_tip")->GetWindowText() : WString();
    }
};

TEST_F(InputDialogs, EveryWayOfEndingTheTextDialog)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> action;
        INT_PTR expected;
    } cases[] = {
        {"OK button", [](HWND d) { ClickNamed(d, u"btnOK"); }, IDOK},
        {"Cancel button", [](HWND d) { ClickNamed(d, u"btnCancel"); }, IDCANCEL},
        {"close button", [](HWND d) { ClickNamed(d, u"btn_close"); }, IDCANCEL},
        {"Escape", [](HWND d) { H::Key(d, VK_ESCAPE); }, IDCANCEL},
        {"closed by the desktop", [](HWND d) { PostMessage(d, WM_CLOSE, 0, 0); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The action is registered before DoModal, which does not return until the dialog ends, so
        // the action is what ends it.
        Script(c.action);
        // Starts with "  name\t" and a maximum of 21. OK returns the text trimmed to "name", every
        // other ending leaves it untouched, and none of them leaves a bubble.
        SDlgInput dlg(u"  name\t", 21);
        EXPECT_EQ(dlg.DoModal(), c.expected);
        EXPECT_EQ(dlg.Text(), c.expected == IDOK ? u"name" : u"  name\t");
        EXPECT_EQ(Bubble(), u"");
    }
}

TEST_F(InputDialogs, TheOkChecksKeepTheDialogOpen)
{
    struct Case {
        const char* what;
        WString typed;
        int maxLength;
        WString forbidden;
        WString bubble;
    } cases[] = {
        {"only blanks", u" \t ", 21, u"", u"Input text cannot be empty"},
        // Patterns are translated before their field is filled in.
        {"longer than the maximum", u"abcdef", 5, u"", u"More than 5 characters!"},
        {"a forbidden character", u"a/b", -1, u"/\\", u"Must not contain the characters “/\\”"},
    };
    // Each case fails one OK check: blanks only, six characters against a maximum of 5, or a
    // character from the forbidden set. With -1, the three characters of "a/b" do not trip the
    // length check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closes any bubble left by the previous case, so Bubble() reads only this case's message.
        CTipWnd::CloseTip();
        WString seen, title;
        bool open = false;
        CRect edit;
        Script([&](HWND d) {
            SHostWnd* host = HostOf(d);
            title = host->FindChildByName(u"txt_title")->GetWindowText();
            host->FindChildByName2<SRichEdit>(u"txt_input")->SetWindowText(c.typed);
            ClickNamed(d, u"btnOK");
            // Read right after the click: the bubble is up, the dialog is still modal, and focus
            // stays in the edit.
            seen = Bubble();
            open = static_cast<SHostDialog*>(host)->IsModalRunning();
            edit = host->FindChildByName(u"txt_input")->GetWindowRect();
            // The bubble's anchor is 50 pixels right of and 15 below the edit's top-left corner,
            // taken to screen coordinates; the tip's bottom-left corner must land exactly there.
            CPoint at{edit.left + 50, edit.top + 15};
            host->ClientToScreen(&at);
            // edit is reused to hold the tip's rectangle, or an empty one when there is no tip.
            edit = CTipWnd::Current() ? CTipWnd::Current()->GetWindowRect() : CRect{};
            EXPECT_EQ(CPoint(edit.left, edit.bottom), at);
            EXPECT_TRUE(host->FindChildByName(u"txt_input")->IsFocused());
            // Escape ends the still-open dialog with IDCANCEL, so DoModal returns.
            H::Key(d, VK_ESCAPE);
        });
        SDlgInput dlg(u"", c.maxLength);
        dlg.SetForbiddenChars(c.forbidden);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(title, u"Modify Name");
        EXPECT_EQ(seen, c.bubble);
        EXPECT_TRUE(open);
    }
    // The bubble outlives the dialog and goes after 2000 ms.
    ASSERT_NE(CTipWnd::Current(), nullptr);
    // 2010 ms runs the backend just past the 2000 ms lifetime of the last bubble.
    m_backend->Run(2010);
    EXPECT_EQ(CTipWnd::Current(), nullptr);
}

TEST_F(InputDialogs, HotKeyDialogCodes)
{
    // A code keeps the key in the low word and the modifiers in the high word. For example,
    // 0x00030041 pairs 'A' (0x41) with Ctrl+Alt, and 0x20 alone is VK_SPACE with no modifier.
    struct Case {
        const char* what;
        HotKeyCode initial;
        std::function<void(HWND)> action;
        INT_PTR result;
        HotKeyCode code;
        WString shown;
    } cases[] = {
        {"Ctrl+Shift+F5 shown and returned unchanged", 0x00060074, [](HWND d) { H::Key(d, VK_RETURN); }, IDOK,
         0x00060074, u"Ctrl+Shift+F5"},
        {"none shows \"None\" (无 translated) and returns 0", 0, [](HWND d) { ClickNamed(d, u"btnOK"); }, IDOK, 0,
         u"None"},
        {"Alt+Ctrl+A", 0,
         [](HWND d) {
             // Alt is held before Ctrl, yet the text reads Ctrl+Alt+A: the displayed order is
             // fixed, not the press order.
             H::KeyCombo(d, {VK_MENU, VK_CONTROL}, 'A');
             ClickNamed(d, u"btnOK");
         },
         IDOK, 0x00030041, u"Ctrl+Alt+A"},
        {"Space is a key like any other", 0,
         [](HWND d) {
             // Space becomes the code 0x20 instead of acting on the dialog, and Return then ends
             // it with IDOK.
             H::Key(d, VK_SPACE);
             H::Key(d, VK_RETURN);
         },
         IDOK, 0x20, u"Space"},
        {"cancel keeps the code", 0x00020041,
         [](HWND d) {
             // Typing B changes the pending code, but after Cancel, Code() still gives the initial
             // 0x00020041 and HotKeyText() reads empty.
             H::Key(d, 'B');
             ClickNamed(d, u"btnCancel");
         },
         IDCANCEL, 0x00020041, u""},
        {"close button", 0x00020041, [](HWND d) { ClickNamed(d, u"btn_close"); }, IDCANCEL, 0x00020041, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WString title;
        Script([&](HWND d) {
            title = HostOf(d)->FindChildByName(u"txt_title")->GetWindowText();
            c.action(d);
        });
        SInputHotKeyDlg dlg(c.initial);
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.Code(), c.code);
        EXPECT_EQ(dlg.HotKeyText(), c.shown);
        EXPECT_EQ(title, u"Type in hotkey");
    }
}

// Tab goes round the dialog's body (the edit, OK, Cancel); the caption's
// close button is no Tab stop. Shift+Tab goes back the same way.
TEST_F(InputDialogs, TabGoesRoundTheEditOkAndCancelWithoutTheCloseButton)
{
    std::vector<WString> forward, backward;
    Script([&](HWND d) {
        SHostWnd* host = HostOf(d);
        // Reports the first of the four controls that holds focus, or "?" if none does.
        auto focused = [host] {
            for (const char16_t* name : {u"txt_input", u"btnOK", u"btnCancel", u"btn_close"})
                if (host->FindChildByName(name)->IsFocused())
                    return WString(name);
            return WString(u"?");
        };
        // The first Tab lands on OK; four Tabs go OK, Cancel, edit, OK, a cycle of three that
        // never reaches btn_close.
        for (int i = 0; i < 4; ++i) {
            H::Key(d, VK_TAB);
            forward.push_back(focused());
        }
        // From OK, Shift+Tab goes back to the edit and then wraps round to Cancel.
        H::KeyCombo(d, {VK_SHIFT}, VK_TAB);
        backward.push_back(focused());
        H::KeyCombo(d, {VK_SHIFT}, VK_TAB);
        backward.push_back(focused());
        H::Key(d, VK_ESCAPE);
    });
    SDlgInput dlg(u"name", 21);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(forward, (std::vector<WString>{u"btnOK", u"btnCancel", u"txt_input", u"btnOK"}));
    EXPECT_EQ(backward, (std::vector<WString>{u"txt_input", u"btnCancel"}));
}

// The buttons' skin leaves its lowest pixels see-through: the focus frame
// goes round what the skin draws, not round the whole button.
TEST_F(InputDialogs, TheFocusFrameOfOkAndCancelSitsOnTheButton)
{
    for (const char16_t* name : {u"btnOK", u"btnCancel"}) {
        SCOPED_TRACE(U8(name));
        CRect button, drawn, changed;
        Script([&](HWND d) {
            SHostWnd* host = HostOf(d);
            SWindow* b = host->FindChildByName(name);
            button = b->GetWindowRect();
            // GetDrawnRect gives the part of the button that the skin actually paints for state 0;
            // it bounds the focus frame below.
            drawn = b->GetBkgndSkin()->GetDrawnRect(button, 0);
            host->UpdateWindow();
            // Pixels are read straight from the host's cairo image surface, which is flushed
            // before each read so pending drawing is in memory.
            cairo_surface_t* s = host->GetSurface();
            auto pixels = [&] {
                cairo_surface_flush(s);
                std::vector<std::uint32_t> out;
                const unsigned char* data = cairo_image_surface_get_data(s);
                for (int y = button.top; y < button.bottom; ++y)
                    for (int x = button.left; x < button.right; ++x)
                        out.push_back(
                            reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x]);
                return out;
            };
            const std::vector<std::uint32_t> before = pixels();
            // Only focus changes between the two reads, so any pixel that differs belongs to the
            // focus frame.
            b->SetFocus();
            host->UpdateWindow();
            const std::vector<std::uint32_t> after = pixels();
            for (int i = 0; i < static_cast<int>(after.size()); ++i)
                if (after[i] != before[i]) {
                    // Maps the flat index back to a point: for a 40-pixel-wide button, i = 85
                    // gives x = left + 5 and y = top + 2.
                    const int x = button.left + i % button.Width(), y = button.top + i / button.Width();
                    changed = changed.Union({x, y, x + 1, y + 1});
                }
            H::Key(d, VK_ESCAPE);
        });
        SDlgInput dlg(u"", 21);
        // The return code is not checked; the assertions use what the script captured.
        dlg.DoModal();
        // The skin: 36 rows, of which the lowest 5 are see-through and lie
        // in its 12-row bottom margin.
        EXPECT_EQ(drawn, (CRect{button.left, button.top, button.right, button.bottom - 5}));
        ASSERT_FALSE(changed.IsRectEmpty());
        // An intersection equal to changed means every changed pixel lies inside what the skin
        // draws, none in the see-through rows.
        EXPECT_EQ(changed.Intersect(drawn), changed);
        EXPECT_GE(changed.bottom, drawn.bottom - 2);  // round the skin's lower edge
    }
}

}  // namespace
