/*
 * Tests QeComboBox in a headless window kit. Each test builds a host holding one combo at 20,30,
 * sized 120 by 24. It then drives the combo by clicks, keys, wheel and direct calls, and checks
 * its selection, its drop-down pop-up and what its skins were told to draw. The recording skins
 * "btn" and "icons" log each draw's rectangle and state index, and m_events logs every reported
 * selection change in order.
 */
#include "controls/ControlRegistration.h"
#include "controls/QeComboBox.h"
#include "kit/WindowApi.h"
#include "tests/controls/RecordingSkin.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;
using controlstest::DrawCall;
using controlstest::RecordingSkin;

namespace {

class Combo : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        RegisterControlFactories(m_app.get());
        // The 16 by 16 button and the 12 by 12 icons set the rectangles that the drawing tests
        // expect.
        m_btn = new RecordingSkin({16, 16});
        m_icons = new RecordingSkin({12, 12});
        m_app->GetUiDef().AddSkin(u"btn", m_btn);
        m_app->GetUiDef().AddSkin(u"icons", m_icons);
    }
    void TearDown() override
    {
        m_host.reset();
        m_btn->Release();
        m_icons->Release();
        KitTest::TearDown();
    }
    // Returns null when no QeComboBox named "c" is built. With rows above zero it adds generated
    // items: row i gets text "Row i", icon i % 3 and data 100 + i, so row 4 has icon 1 and data
    // 104.
    QeComboBox* Make(const std::string& attrs, const std::string& inner, int rows = 0)
    {
        std::string items;
        for (int i = 0; i < rows; ++i)
            items += "<item text=\"Row " + std::to_string(i) + "\" icon=\"" + std::to_string(i % 3) + "\" data=\"" +
                std::to_string(100 + i) + "\"/>";
        m_host = MakeHost(
            R"(<SOUI width="300" height="200"><root><qecombobox name="c" pos="20,30,@120,@24" btnSkin="btn" )" + attrs +
            ">" + inner + (rows ? "<items>" + items + "</items>" : "") + "</qecombobox></root></SOUI>");
        m_host->UpdateWindow();
        auto* c = sobj_cast<QeComboBox>(m_host->FindChildByName(u"c"));
        if (c)
            c->SubscribeEvent(EVT_CB_SELCHANGE, [this](EventArgs* e) {
                m_events.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
                return true;
            });
        return c;
    }
    HWND Hwnd() const { return m_host->GetHwnd(); }
    // Repaints the host and counts red text pixels over the white window in
    // the combo's text area (red kept, green and blue reduced).
    int RedTextPixels()
    {
        m_host->OnRedraw(m_host->GetClientRect());
        m_host->UpdateWindow();
        int red = 0;
        for (int x = 22; x < 120; ++x)
            for (int y = 32; y < 52; ++y) {
                const std::uint32_t p = Pixel(m_host->GetSurface(), x, y);
                red += ((p >> 16) & 255) > 200 && ((p >> 8) & 255) < 160 && (p & 255) < 160;
            }
        return red;
    }
    SHostWnd* DropHost(QeComboBox* c) { return static_cast<SHostWnd*>(FromHandle(c->GetDropDownHwnd())); }

    RecordingSkin* m_btn = nullptr;
    RecordingSkin* m_icons = nullptr;
    std::unique_ptr<SHostWnd> m_host;
    std::vector<int> m_events;
};

// The style's own pos and id do not stick: the list gets id -200 and is placed to fill its pop-up.
TEST_F(Combo, ListIsBuiltFromItemsWithItsFixedPlaceAndId)
{
    QeComboBox* c = Make(R"(curSel="1")", R"(<liststyle itemHeight="30" pos="5,5,@10,@10" id="7" iconSkin="icons"/>
        <items><item text="First" icon="2" data="42"/><item text="Second"/><item/></items>)");
    ASSERT_NE(c, nullptr);
    SListBox* list = c->GetListBox();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetID(), -200);
    EXPECT_EQ(list->GetItemHeight(), 30);
    // "0,0,-0,-0": the list fills its pop-up whatever its style says.
    EXPECT_EQ(SLayout::PlaceAbsolute(list, CRect{0, 0, 90, 70}, nullptr), (CRect{0, 0, 90, 70}));
    ASSERT_EQ(c->GetCount(), 3);
    struct Row {
        const char16_t* text;
        int icon;
        LPARAM data;
    } rows[] = {{u"First", 2, 42}, {u"Second", 0, 0}, {u"", 0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetItem(i)->text, rows[i].text);
        EXPECT_EQ(list->GetItem(i)->icon, rows[i].icon);
        EXPECT_EQ(list->GetItem(i)->data, rows[i].data);
    }
    EXPECT_EQ(c->GetCurSel(), 1);
    EXPECT_EQ(c->GetWindowText(), u"Second");
    EXPECT_TRUE(m_events.empty()) << "the initial selection fires no event";
}

// The camel-case tag is not read, so the height 33 is ignored and the default of 20 applies;
// without curSel nothing is selected.
TEST_F(Combo, ListStyleIsFoundOnlyInLowerCase)
{
    QeComboBox* c = Make("", R"(<listStyle itemHeight="33"/>)", 2);
    EXPECT_EQ(c->GetListBox()->GetItemHeight(), 20);
    EXPECT_EQ(c->GetCurSel(), -1);
}

// The drop button's image per state, and the caption only with a selection.
TEST_F(Combo, DrawCallsPerButtonState)
{
    QeComboBox* c = Make("", "", 3);
    // The button sits at the combo's right edge, centred in height: 30 + (24 - 16) / 2 = 34, which
    // gives 124..140 by 34..50.
    const CRect btn{124, 34, 140, 50};
    EXPECT_EQ(c->GetDropBtnRect(), btn);
    // Each action keeps the state left by the one before, so "closed" undoes "dropped down" and
    // "enabled again" undoes "disabled".
    struct Case {
        const char* what;
        std::function<void()> act;
        int index;
    } cases[] = {
        {"normal", [] {}, 0},
        {"hover over button", [&] { HeadlessBackend::MouseMove(Hwnd(), 130, 40); }, 1},
        {"hover over text only", [&] { HeadlessBackend::MouseMove(Hwnd(), 40, 40); }, 0},
        {"dropped down", [&] { c->DropDown(); }, 2},
        {"closed", [&] { c->CloseUp(); }, 0},
        {"disabled", [&] { c->EnableWindow(false); }, 3},
        {"enabled again", [&] { c->EnableWindow(true); }, 0},
    };
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
    for (auto& k : cases) {
        k.act();
        // The log is cleared after the action so only this paint counts: the button must be drawn
        // exactly once, with the case's state index.
        m_btn->calls.clear();
        SRenderTarget rt(s);
        c->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
        EXPECT_EQ(m_btn->calls, (std::vector<DrawCall>{{btn, k.index}})) << k.what;
    }
    cairo_surface_destroy(s);
}

TEST_F(Combo, CaptionDrawnOnlyWithASelection)
{
    QeComboBox* c = Make(R"(colorText="#ff0000")", "", 2);
    EXPECT_EQ(RedTextPixels(), 0);
    c->SetCurSel(1);
    EXPECT_GT(RedTextPixels(), 0);
}

TEST_F(Combo, EditableComboShowsTheSelectionInItsEditBoxOnly)
{
    // dropDown="0" makes the combo editable; the edit box takes the selected row's text and covers
    // the combo's text rectangle.
    QeComboBox* c = Make(R"(dropDown="0" colorText="#ff0000" curSel="0")", "", 2);
    ASSERT_TRUE(c->IsEditable());
    SRichEdit* edit = c->GetEditBox();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetWindowText(), u"Row 0");
    c->SetCurSel(1);
    EXPECT_EQ(edit->GetWindowText(), u"Row 1");
    EXPECT_EQ(edit->GetWindowRect(), c->GetTextRect());
    EXPECT_EQ(RedTextPixels(), 0) << "the combo draws no caption of its own";
}

TEST_F(Combo, MouseOpensTheListBelowAndChoosesARow)
{
    QeComboBox* c = Make("", R"(<liststyle iconSkin="icons"/>)", 4);
    HeadlessBackend::Click(Hwnd(), 60, 40);
    ASSERT_TRUE(c->IsDroppedDown());
    SHostWnd* drop = DropHost(c);
    ASSERT_NE(drop, nullptr);
    const CRect host = m_host->CSimpleWnd::GetWindowRect();
    // The pop-up starts under the combo, at x 20 and y 30 + 24 = 54 in host coordinates. It is 120
    // wide like the combo, and four rows of the default 20 make it 80 high.
    EXPECT_EQ(drop->CSimpleWnd::GetWindowRect(),
              (CRect{host.left + 20, host.top + 54, host.left + 140, host.top + 54 + 80}));
    EXPECT_TRUE(m_backend->PeerOf(drop->GetHwnd())->visible);
    // Every row shows its icon in its own state.
    m_icons->calls.clear();
    drop->UpdateWindow();
    std::vector<DrawCall> icons;
    for (int i = 0; i < 4; ++i)
        icons.push_back({{4, 20 * i + 4, 16, 20 * i + 16}, i % 3});
    EXPECT_EQ(m_icons->calls, icons);
    HWND dropHwnd = drop->GetHwnd();
    HeadlessBackend::Click(dropHwnd, 50, 50);  // row 2
    EXPECT_FALSE(c->IsDroppedDown());
    EXPECT_FALSE(IsWindow(dropHwnd));
    EXPECT_EQ(c->GetCurSel(), 2);
    EXPECT_EQ(c->GetWindowText(), u"Row 2");
    EXPECT_EQ(m_events, std::vector<int>{2});
    // A second click on the combo while open closes it unchanged.
    HeadlessBackend::Click(Hwnd(), 60, 40);
    HeadlessBackend::Click(Hwnd(), 60, 40);
    EXPECT_FALSE(c->IsDroppedDown());
    EXPECT_EQ(m_events, std::vector<int>{2});
}

// While closed, arrows, Home and End change the combo's selection at once, each with an event.
// While open, keys move only the list; Enter takes the list's row and Escape keeps the combo's
// own.
TEST_F(Combo, KeyboardSelectsClosedAndOpen)
{
    QeComboBox* c = Make(R"(curSel="0")", "", 5);
    c->SetFocus();
    // toDropDown sends the key to the pop-up rather than the host. Up and Home move the list from
    // 3 to 0, so Enter selects 0; the later Down moves it to 1, and Escape drops that.
    struct Step {
        const char* what;
        bool toDropDown;
        UINT vk;
        int sel;
        bool dropped;
        std::vector<int> events;
    } steps[] = {
        {"Down while closed", false, VK_DOWN, 1, false, {1}},
        {"End while closed", false, VK_END, 4, false, {1, 4}},
        {"Up while closed", false, VK_UP, 3, false, {1, 4, 3}},
        {"F4 opens", false, VK_F1 + 3, 3, true, {1, 4, 3}},
        {"Up in the list", true, VK_UP, 3, true, {1, 4, 3}},
        {"Home in the list", true, VK_HOME, 3, true, {1, 4, 3}},
        {"Enter chooses", true, VK_RETURN, 0, false, {1, 4, 3, 0}},
        {"F4 opens again", false, VK_F1 + 3, 0, true, {1, 4, 3, 0}},
        {"Down in the list", true, VK_DOWN, 0, true, {1, 4, 3, 0}},
        {"Escape discards", true, VK_ESCAPE, 0, false, {1, 4, 3, 0}},
    };
    for (const Step& s : steps) {
        HeadlessBackend::Key(s.toDropDown ? c->GetDropDownHwnd() : Hwnd(), s.vk);
        EXPECT_EQ(c->GetCurSel(), s.sel) << s.what;
        EXPECT_EQ(c->IsDroppedDown(), s.dropped) << s.what;
        EXPECT_EQ(m_events, s.events) << s.what;
    }
    EXPECT_EQ(c->GetListBox()->GetCurSel(), 0) << "the list shows the combo's selection again";
}

// dropHeight="100" shows 100 / 20 = 5 rows. While closed, one notch down goes from no selection to
// 0, then to 1, and five notches up stop at 0.
TEST_F(Combo, WheelStepsWhenClosedAndScrollsWhenOpen)
{
    QeComboBox* c = Make(R"(dropHeight="100")", "", 20);
    c->SetFocus();
    HeadlessBackend::Wheel(Hwnd(), 60, 40, -WHEEL_DELTA);
    EXPECT_EQ(c->GetCurSel(), 0);
    HeadlessBackend::Wheel(Hwnd(), 60, 40, -WHEEL_DELTA);
    EXPECT_EQ(c->GetCurSel(), 1);
    HeadlessBackend::Wheel(Hwnd(), 60, 40, WHEEL_DELTA * 5);
    EXPECT_EQ(c->GetCurSel(), 0);
    c->DropDown();
    SListBox* list = c->GetListBox();
    EXPECT_EQ(list->GetVisibleRows(), 5);
    // While open, the wheel only scrolls: one notch moves the top row by 3, and ten notches stop
    // at 20 - 5 = 15, the last top row that keeps the view full.
    HeadlessBackend::Wheel(c->GetDropDownHwnd(), 30, 30, -WHEEL_DELTA);
    EXPECT_EQ(list->GetTopIndex(), 3);
    HeadlessBackend::Wheel(c->GetDropDownHwnd(), 30, 30, -WHEEL_DELTA * 10);
    EXPECT_EQ(list->GetTopIndex(), 15);
    HeadlessBackend::Key(c->GetDropDownHwnd(), VK_HOME);
    EXPECT_EQ(list->GetTopIndex(), 0);
    // End also selects row 19 in the list, while the combo keeps 0 because nothing was chosen.
    HeadlessBackend::Key(c->GetDropDownHwnd(), VK_END);
    EXPECT_EQ(list->GetTopIndex(), 15);
    EXPECT_EQ(list->GetCurSel(), 19);
    EXPECT_EQ(c->GetCurSel(), 0);
}

TEST_F(Combo, LosingActivationClosesTheList)
{
    QeComboBox* c = Make("", "", 3);
    c->DropDown();
    HWND drop = c->GetDropDownHwnd();
    ASSERT_NE(drop, nullptr);
    PostMessage(drop, WM_ACTIVATE, WA_INACTIVE, 0);
    HeadlessBackend::Pump();
    EXPECT_FALSE(c->IsDroppedDown());
    EXPECT_FALSE(IsWindow(drop));
    // The list goes back to the combo and opens again.
    c->DropDown();
    EXPECT_TRUE(c->IsDroppedDown());
}

TEST_F(Combo, DestroyingAnOpenComboClosesItsList)
{
    QeComboBox* c = Make("", "", 3);
    c->DropDown();
    HWND drop = c->GetDropDownHwnd();
    c->DestroyWindow();
    HeadlessBackend::Pump();
    EXPECT_FALSE(IsWindow(drop));
}

TEST_F(Combo, ListOpensAboveWhenTheWorkAreaEndsBelow)
{
    // The work area ends at 300. With the host at y 200, the combo's bottom is at 254, and three
    // rows of 20 would reach 314. So the list opens above, from 200 + 30 - 60 = 170 down to the
    // combo's top at 230.
    m_backend->SetWorkArea({0, 0, 1280, 300});
    QeComboBox* c = Make("", "", 3);
    m_host->MoveWindow(0, 200, 300, 200);
    c->DropDown();
    EXPECT_EQ(DropHost(c)->CSimpleWnd::GetWindowRect(), (CRect{20, 170, 140, 230}));
}

}  // namespace
