/*
 * Checks how the effect pad turns layout text and the effect catalogue into pages of buttons. The
 * parsing and placement helpers are tested on their own, without a window. The `PadTest` fixture
 * opens a real pad, and `Items` reads each page's buttons back in order for comparison. `Custom`
 * builds file effects, which are fed either through the app's settings or straight into
 * `FillEffectPage`. The last test paints both language layouts into PNG files and samples two
 * pixels of each.
 */
#include "tests/app/PadTestSupport.h"

#include "app/core/EffectCatalogue.h"
#include "kit/SStatic.h"

using namespace SOUI;
using padtest::PadTest;

namespace {

// The effect buttons of a page in order, with the hotkey text under each.
struct PageItem {
    int id;
    WString caption;
    WString hotKey;
};

// Only direct children of the page are visited. Each one counts as an item only when its first
// child is a `CZr5Button`. Children without one, such as the custom page's childless spacer, are
// skipped, so the result holds buttons only.
std::vector<PageItem> Items(SWindow* page)
{
    std::vector<PageItem> out;
    for (SWindow* item : page->GetChildren()) {
        auto* b = item->GetChildrenCount() > 0 ? sobj_cast<CZr5Button>(item->GetChild(0)) : nullptr;
        if (!b)
            continue;
        // An item with no second child reports an empty hotkey; page 0's ninth effect expects
        // exactly that.
        WString hk = item->GetChildrenCount() > 1 ? item->GetChild(1)->GetWindowText() : WString();
        out.push_back({b->GetID(), b->GetWindowText(), hk});
    }
    return out;
}

// Source paths in these tests are made distinct per effect by the callers, through a counter or
// index in the file name.
EffectRecord Custom(const std::u16string& name, const std::string& path)
{
    EffectRecord r;
    r.kind = EFFECT_KIND_FILE;
    r.SetName(name);
    r.SetSource(apptest::U16(path));
    return r;
}

// The expected values show the rules of `Parse`. Empty fields are dropped before counting, and
// with fewer than five fields every number stays at 3. A button class needs all nine fields, and
// it is the eighth field.
TEST(PadLayoutText, FieldsAndDefaults)
{
    struct Case {
        const char16_t* text;
        int n[5];
        const char16_t* buttonClass;
    } cases[] = {
        {u"0@5@2@20@0@cls_moodbtn_english@cls_btn_add@cls_moodbtn_hk_english@cls_mood_hk_txt_english",
         {0, 5, 2, 20, 0},
         u"cls_moodbtn_hk_english"},
        {u"0@5@5@-27@0@cls_moodbtn_chinese@cls_btn_add@cls_moodbtn_hk_chinese@cls_mood_hk_txt_chinese",
         {0, 5, 5, -27, 0},
         u"cls_moodbtn_hk_chinese"},
        {u"0@5@@20@0", {3, 3, 3, 3, 3}, u""},                // the empty field is dropped: four fields
        {u"1@2@3@4@5", {1, 2, 3, 4, 5}, u""},                // numbers without class names
        {u"7x@ 8@+9@-1z@abc@a@b@c", {7, 8, 9, -1, 0}, u""},  // wcstol reads the leading number; 8 fields: no classes
        {u"", {3, 3, 3, 3, 3}, u""},
    };
    // Example: "0@5@@20@0" keeps four fields after the empty one is dropped, so all five numbers
    // read 3 and the class is empty.
    for (const auto& c : cases) {
        EffectPadLayout l;
        l.Parse(c.text);
        // The order here matches the field order in the text: row start, unused, items per row,
        // gap X, gap Y.
        EXPECT_EQ((std::vector<int>{l.rowStartX, l.unused1, l.itemsPerRow, l.gapX, l.gapY}),
                  std::vector<int>(c.n, c.n + 5))
            << U8(c.text);
        EXPECT_EQ(l.ButtonClass(), c.buttonClass) << U8(c.text);
    }
    EffectPadLayout l;
    // This text has nine fields, and the eighth is 100 characters long. `ButtonClass` keeps only
    // the first 63 of them.
    l.Parse(u"0@0@1@0@0@a@b@" + WString(100, u'x') + u"@d");
    EXPECT_EQ(l.ButtonClass(), WString(63, u'x'));  // bounded copy
}

// The three documents show the search order. A matching direct child of SOUI wins over deeper
// ones. Among deeper ones, the first in document order wins (`a/b` before `window/window`). A
// match without `moodItemLayout` yields an empty string.
TEST(PadLayoutText, FindItemLayoutSearchesChildrenThenGrandchildrenDepthFirst)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<SOUI><root><a><b name="moodwnd" moodItemLayout="deep"/></a>
        <window><window name="moodwnd" moodItemLayout="second"/></window></root>
        <x name="moodwnd" moodItemLayout="child"/></SOUI>)"));
    EXPECT_EQ(FindItemLayout(doc.child("SOUI")), u"child");
    pugi::xml_document doc2;
    ASSERT_TRUE(doc2.load_string(R"(<SOUI><root><a><b name="moodwnd" moodItemLayout="deep"/></a>
        <window><window name="moodwnd" moodItemLayout="second"/></window></root></SOUI>)"));
    EXPECT_EQ(FindItemLayout(doc2.child("SOUI")), u"deep");
    pugi::xml_document doc3;
    ASSERT_TRUE(doc3.load_string(R"(<SOUI><root><window name="moodwnd"/></root></SOUI>)"));
    EXPECT_EQ(FindItemLayout(doc3.child("SOUI")), u"");
}

// With two items per row, even indexes start a row (" 0,[0") and odd ones carry the X gap
// ("[20,{0"). With five per row, index 4 ends a row and 5 starts the next.
TEST(PadLayoutText, ItemPositions)
{
    EffectPadLayout en, cn, zero;
    en.Parse(u"0@5@2@20@0");
    cn.Parse(u"0@5@5@-27@0");
    zero.Parse(u"4@5@0@20@6");
    std::vector<WString> got;
    for (int k = 0; k < 9; ++k)
        got.push_back(EffectItemPosition(en, k));
    EXPECT_EQ(got,
              (std::vector<WString>{u" 0,[0", u"[20,{0", u" 0,[0", u"[20,{0", u" 0,[0", u"[20,{0", u" 0,[0", u"[20,{0",
                                    u" 0,[0"}));
    EXPECT_EQ(EffectItemPosition(cn, 4), u"[-27,{0");
    EXPECT_EQ(EffectItemPosition(cn, 5), u" 0,[0");
    // When items per row is 0, every item starts a row, using row start 4 and Y gap 6.
    EXPECT_EQ(EffectItemPosition(zero, 3), u" 4,[6");  // no items per row: one item a row
}

TEST_F(PadTest, AfterStartTheTabsHoldTheCatalogueWithTranslatedCaptionsAndHotKeys)
{
    InstallTranslator(u"en");
    OpenPad();
    const int counts[] = {9, 10, 16, 16, 10};
    // Each built-in tab must list its effects in catalogue order, with ids contiguous from
    // `firstId`. The caption shows the English text while the raw text keeps the effect's own
    // name.
    for (int tab = 0; tab < kBuiltInTabCount; ++tab) {
        const BuiltInTab& t = BuiltInEffectTable()[tab];
        auto items = Items(Page(tab));
        ASSERT_EQ(static_cast<int>(items.size()), counts[tab]) << "tab " << tab;
        for (int i = 0; i < counts[tab]; ++i) {
            EXPECT_EQ(items[i].id, t.firstId + i);
            EXPECT_EQ(items[i].caption, t.effects[i].english) << U8(t.effects[i].name);
            EXPECT_EQ(Button(t.firstId + i)->GetRawText(), t.effects[i].name);
        }
    }
    // Ids 3600..3607 on page 0 carry "Num 1" through "Num 8"; for example, 3605 gives 3605 - 3599
    // = 6.
    for (int id = 3600; id <= 3607; ++id)
        EXPECT_EQ(Items(Page(0))[id - 3600].hotKey, u"Num " + IntToWString(id - 3599));
    EXPECT_EQ(Items(Page(0))[8].hotKey, u"");
    // The custom page: only "+".
    auto custom = Items(Page(5));
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].id, EFFECT_ID_ADD);
    EXPECT_EQ(custom[0].caption, u"+");
    EXPECT_TRUE(Button(EFFECT_ID_ADD)->GetFont().bold);
    EXPECT_EQ(Button(EFFECT_ID_ADD)->GetFont().size, 20);
    EXPECT_EQ(Pad().PadLayout().ButtonClass(), u"cls_moodbtn_hk_english");
    // The width of 170 comes from the button class, not from the layout text.
    EXPECT_EQ(Button(3600)->GetWindowRect().Width(), 170);  // the class's size
    // Tab titles through the translator.
    EXPECT_EQ(Pad().TabCtrl()->GetItem(0)->GetTitle(), u"Host");
    EXPECT_EQ(Pad().TabCtrl()->GetItem(5)->GetTitle(), u"Custom");
}

TEST_F(PadTest, ItemsArePlacedByTheLayoutOfEachLanguage)
{
    struct Case {
        const char16_t* layout;
        int perRow;
        int gap;
    } cases[] = {{u"LAYOUT:XML_MAINWND_ENGLISH", 2, 20}, {u"LAYOUT:XML_MAINWND_CHINSES", 5, -27}};
    // An item whose index is a multiple of `perRow` starts a row at the page's left edge, directly
    // under the previous item. Every other item sits on the previous item's row, `gap` pixels to
    // its right. The negative Chinese gap makes neighbours overlap by 27 pixels.
    for (const auto& c : cases) {
        OpenPad(c.layout);
        ShowTab(2);  // 16 effects
        SWindow* page = Page(2);
        const auto& items = page->GetChildren();
        ASSERT_EQ(items.size(), 16u);
        CRect view = page->GetWindowRect();
        for (size_t k = 0; k < items.size(); ++k) {
            CRect r = items[k]->GetWindowRect();
            if (k % c.perRow == 0) {
                EXPECT_EQ(r.left, view.left) << k;
                if (k > 0) {
                    EXPECT_EQ(r.top, items[k - 1]->GetWindowRect().bottom) << k;
                }
            } else {
                EXPECT_EQ(r.left, items[k - 1]->GetWindowRect().right + c.gap) << k;
                EXPECT_EQ(r.top, items[k - 1]->GetWindowRect().top) << k;
            }
        }
        // Closing the pad before the next case lets `OpenPad` build it again with the other
        // layout.
        ClosePad();
    }
}

TEST_F(PadTest, CustomPageSpacerFromTwentyFourEffects)
{
    OpenPad();
    struct Case {
        int n;
        size_t children;
    } cases[] = {{0, 1}, {23, 24}, {24, 26}};
    for (const auto& c : cases) {
        std::vector<EffectRecord> list;
        for (int i = 0; i < c.n; ++i)
            list.push_back(Custom(u"e" + IntToWString(i), "/x/" + std::to_string(i) + ".mp3"));
        // Ids run upward from `EFFECT_ID_CUSTOM`, and the "+" button always comes last with
        // `EFFECT_ID_ADD`.
        Pad().FillEffectPage(Page(5), list, EFFECT_ID_CUSTOM, EFFECT_ID_ADD);
        const auto& kids = Page(5)->GetChildren();
        ASSERT_EQ(kids.size(), c.children) << c.n;
        auto items = Items(Page(5));
        ASSERT_EQ(items.size(), static_cast<size_t>(c.n) + 1);
        EXPECT_EQ(items.back().id, EFFECT_ID_ADD);
        if (c.n > 0) {
            EXPECT_EQ(items[c.n - 1].id, EFFECT_ID_CUSTOM + c.n - 1);
        }
        if (c.n >= 24) {
            // The spacer has no children, is 20 pixels high, and spans the page's client width.
            EXPECT_EQ(kids.back()->GetChildrenCount(), 0);
            EXPECT_EQ(kids.back()->GetWindowRect().Height(), 20);
            EXPECT_EQ(kids.back()->GetWindowRect().Width(), Page(5)->GetClientRect().Width());
        }
    }
}

TEST_F(PadTest, NamesWithMarkupShowAsWrittenAndKeepTheirIds)
{
    // Rename goes through the settings (which keep the raw text).
    for (auto name : {u"a<b", u"R&D \"x\" 'y'", u"</zr5button>", u"plain"})
        ASSERT_TRUE(m_app->AddCustomEffect(
            Custom(name, "/m/" + U8(name).substr(0, 1) + std::to_string(m_app->CustomEffects().size()) + ".mp3")));
    // Id 6001 is the second custom effect, so its hotkey appears under `items[1]`.
    m_app->SetHotKey(6001, MakeHotKeyCode(HOTKEY_MOD_CONTROL, 'K'));
    OpenPad();
    auto items = Items(Page(5));
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].caption, u"a<b");
    EXPECT_EQ(items[1].caption, u"R&D \"x\" 'y'");
    EXPECT_EQ(items[1].hotKey, u"Ctrl+K");
    EXPECT_EQ(items[2].caption, u"</zr5button>");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items[i].id, EFFECT_ID_CUSTOM + i);
    EXPECT_EQ(m_app->CustomEffects()[0].Name(), u"a<b");
    // The escaped button is reachable: a click plays its file.
    ShowTab(5);
    m_app->SetPlayerFactory(nullptr);
    // Button 6000 is the first custom id here, as `items[0]` shows, so this click must start the
    // effect named "a<b".
    ClickControl(Button(6000));
    EXPECT_EQ(Pad().LastStarted().Name(), u"a<b");
}

TEST_F(PadTest, ChineseLayoutWithTheChineseTranslatorKeepsChineseCaptions)
{
    m_app->SetLanguage(0);
    InstallTranslator(u"cn");
    OpenPad(u"LAYOUT:XML_MAINWND_CHINSES");
    EXPECT_EQ(Pad().NameLength(), 5);
    EXPECT_EQ(Button(3600)->GetWindowText(), u"出场音效");
    EXPECT_EQ(Pad().PadLayout().ButtonClass(), u"cls_moodbtn_hk_chinese");
    EXPECT_EQ(m_host->FindChildByName(u"chk_enable_hotkey")->GetWindowText(), u"热键");
    EXPECT_EQ(Pad().TabCtrl()->GetItem(0)->GetTitle(), u"主持专用");
}

// Renders both main windows into PNG files in the build folder (for a look
// by eye) and checks that the pictures are drawn.
TEST_F(PadTest, RendersThePad)
{
    // Custom effects, one of them with a hotkey, for the custom page.
    for (auto name : {u"开场白", u"Intro jingle", u"掌声"})
        ASSERT_TRUE(
            m_app->AddCustomEffect(Custom(name, "/m/" + std::to_string(m_app->CustomEffects().size()) + ".mp3")));
    // Only the second custom effect gets a hotkey, so the rendered custom page shows both cases.
    m_app->SetHotKey(6001, MakeHotKeyCode(HOTKEY_MOD_CONTROL | HOTKEY_MOD_SHIFT, 'J'));
    struct Case {
        const char16_t* layout;
        const char16_t* translator;
        int tab;
        const char* file;
    } cases[] = {{u"LAYOUT:XML_MAINWND_ENGLISH", u"en", 0, "pad-english.png"},
                 {u"LAYOUT:XML_MAINWND_CHINSES", u"cn", 0, "pad-chinese.png"},
                 {u"LAYOUT:XML_MAINWND_ENGLISH", u"en", 5, "pad-english-custom.png"}};
    for (const auto& c : cases) {
        InstallTranslator(c.translator);
        m_kit->GetTranslator().SetLanguage(c.translator);
        OpenPad(c.layout);
        ShowTab(c.tab);
        // Marking 3601 as playing lets the picture include a highlighted button.
        Pad().PlayEffectById(3601);  // one button marked as playing
        m_backend->Run(600);
        m_host->UpdateWindow();
        cairo_surface_t* s = m_host->GetSurface();
        ASSERT_NE(s, nullptr);
        std::string path = std::string(ZR5_BINARY_DIR) + "/" + c.file;
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
        // Cairo needs a flush before its pixel data is read directly.
        cairo_surface_flush(s);
        // The ground is opaque inside the shadow, clear outside it.
        auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
        // The stride is given in bytes, so dividing by 4 gives 32-bit pixels per row. Each pixel's
        // top byte is its alpha, so pixel (200,200) must be opaque and the corner pixel (0,0)
        // nearly clear.
        int stride = cairo_image_surface_get_stride(s) / 4;
        EXPECT_EQ(px[200 * stride + 200] >> 24, 0xffu);
        EXPECT_LT(px[0] >> 24, 0x40u);
        ClosePad();
    }
}

}  // namespace
