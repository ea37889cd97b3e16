/*
 * Checks how window geometry is parsed and resolved. Pos strings are parsed into items; then hosts
 * are built from XML and each child's window rectangle is compared with a worked value. The cases
 * cover absolute, far-edge, previous-sibling, percentage, size and fill forms. They also cover
 * hbox and vbox layouts with weight, gravity, padding, interval and extend, a host that sizes
 * itself to its content, and clamping of huge values. Lookup by id and by name with a depth limit,
 * and items created at run time from XML fragments, end the file.
 */
#include "kit/SWindow.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

using Layout = kittest::KitTest;

TEST(LayoutParam, PosParsing)
{
    SLayoutParam lp;
    // Four items are parsed. A leading [ marks the previous sibling's far edge, and a leading
    // minus marks a far-edge item whose value is kept without its sign, as the next checks show.
    EXPECT_TRUE(lp.ParsePos(u"6,[9,-6,-2"));
    ASSERT_EQ(lp.pos.size(), 4u);
    EXPECT_EQ(lp.pos[1].kind, PosItem::PrevFar);
    EXPECT_EQ(lp.pos[1].value, 9);
    EXPECT_EQ(lp.pos[2].kind, PosItem::Far);
    EXPECT_EQ(lp.pos[2].value, 6);
    // A leading blank is accepted, and the two new items replace the four parsed before.
    EXPECT_TRUE(lp.ParsePos(u" 0,[0"));
    EXPECT_EQ(lp.pos.size(), 2u);
    // Bad forms leave the old value.
    EXPECT_FALSE(lp.ParsePos(u"1,2,3"));
    // Letters instead of numbers are refused too, and the size check shows that neither failure
    // touched the two items.
    EXPECT_FALSE(lp.ParsePos(u"a,b"));
    EXPECT_EQ(lp.pos.size(), 2u);
}

// Every pos form inside a 200 x 100 parent at (10,20) with padding 0.
TEST_F(Layout, PosFormsGiveTheExpectedRectangles)
{
    // The parent p resolves to 10,20,210,120, and every child's pos is relative to it. A far
    // offset of -5 gives 210 - 5 = 205, and 50% of the width gives 10 + 100 = 110.
    auto host = MakeHost(R"(<SOUI width="300" height="200"><root>
        <window name="p" pos="10,20,@200,@100">
          <window name="plain" pos="5,6,50,40"/>
          <window name="far" pos="5,6,-5,-0"/>
          <window name="afterPrev" pos="[3,{2,@20,@10"/>
          <window name="below" pos="0,[4" size="30,8"/>
          <window name="pct" pos="50%,0,100%,50%"/>
          <window name="two" pos="-40,-30" size="20,10"/>
          <window name="match" pos="0,0" size="-2,5"/>
          <window name="size" pos="1,2,@0,@0"/>
        </window></root></SOUI>)");
    // For two, -40,-30 counts from the far edges (210 - 40 = 170, 120 - 30 = 90), and size 20,10
    // ends it at 190,100. For match, width -2 fills the parent's 200, giving 10..210. For size,
    // @0,@0 gives an empty rectangle at 11,22.
    struct Case {
        const char16_t* name;
        CRect rc;
    } cases[] = {
        {u"plain", {15, 26, 60, 60}},       {u"far", {15, 26, 205, 120}},
        {u"afterPrev", {208, 28, 228, 38}},  // after "far": its right 205 + 3, its top 26 + 2
        {u"below", {10, 42, 40, 50}},        // below "afterPrev": its bottom 38 + 4
        {u"pct", {110, 20, 210, 70}},       {u"two", {170, 90, 190, 100}},
        {u"match", {10, 20, 210, 25}},      {u"size", {11, 22, 11, 22}},
    };
    for (const auto& c : cases) {
        SWindow* w = host->FindChildByName(c.name);
        // ASSERT stops this test at the first missing name, so a null window is never
        // dereferenced.
        ASSERT_NE(w, nullptr) << U8(c.name);
        EXPECT_EQ(w->GetWindowRect(), c.rc) << U8(c.name);
    }
}

TEST_F(Layout, LinearLayoutsShareSpaceByWeightAndCentre)
{
    // The row is 300 x 30 with 2 pixels of padding, leaving 296 x 26 from 2,2. With gravity
    // center, a 10-high child gets top 2 + (26 - 10) / 2 = 10.
    auto host = MakeHost(R"(<SOUI width="300" height="100"><root>
        <window name="row" pos="0,0,-0,30" layout="hbox" gravity="center" padding="2,2,2,2" interval="4">
          <window name="a" size="20,10"/>
          <window name="b" size="0,20" weight="1"/>
          <window name="c" size="10,-2" weight="3" extend_left="2"/>
        </window>
        <window name="col" pos="0,40,100,100" layout="vbox" gravity="center">
          <window name="d" size="50,10"/>
          <window name="e" size="-2,10" extend_top="-2"/>
        </window></root></SOUI>)");
    // Row: 296 wide inside the padding; fixed 20 + 0 + 10 + extend 2 + intervals 8 = 40; 256 to share 1:3.
    struct Case {
        const char16_t* name;
        CRect rc;
    } cases[] = {
        {u"a", {2, 10, 22, 20}},
        {u"b", {26, 5, 26 + 64, 25}},
        {u"c", {26 + 64 + 4 + 2, 2, 26 + 64 + 4 + 2 + 10 + 192, 28}},
        {u"d", {25, 40, 75, 50}},
        {u"e", {0, 48, 100, 58}},
    };
    // b gets 256 * 1 / 4 = 64 and c gets 192. c starts after b's right edge 90, plus the interval
    // 4 and its extend_left 2, so at 96. Its height -2 fills all 26 rows. In col, d is centred at
    // (100 - 50) / 2 = 25, and e starts at d's bottom 50 moved up by extend_top -2, so at 48.
    for (const auto& c : cases)
        EXPECT_EQ(host->FindChildByName(c.name)->GetWindowRect(), c.rc) << U8(c.name);
}

TEST_F(Layout, HugeNumbersAreClampedAndNeverWrapAround)
{
    // Values near INT_MAX in every geometry attribute: the arithmetic on them
    // once overflowed (a wrapped, negative rectangle; undefined behaviour
    // under the sanitizer build). Each is held to the coordinate limit.
    auto host = MakeHost(R"(<SOUI width="300" height="100"><root>
        <window name="pct" pos="0,0,99999999999%,2147483647"/>
        <window name="after" pos="[2147483647,{2147483647,@2147483647,@2147483647"/>
        <window name="far" pos="-2147483647,-2147483647" size="2147483647,2147483647"/>
        <window name="row" pos="0,0,-0,-0" layout="hbox" interval="2147483647">
          <window name="r1" size="2147483647,10" extend="2147483647"/>
          <window name="r2" size="10,10" weight="2147483647"/>
          <window name="r3" size="-2,10" weight="2147483647"/>
        </window>
        <tabctrl name="tabs" pos="0,0,-0,-0" tabWidth="2147483647" tabInterSize="2147483647">
          <page title="a"/><page title="b"/><page title="c"/>
        </tabctrl></root></SOUI>)");
    // Exact positions are not checked; each rectangle must have ordered edges and every coordinate
    // within plus or minus kMaxCoord.
    for (const char16_t* name : {u"pct", u"after", u"far", u"r1", u"r2", u"r3"}) {
        SWindow* w = host->FindChildByName(name);
        ASSERT_NE(w, nullptr) << U8(name);
        const CRect rc = w->GetWindowRect();
        EXPECT_LE(rc.left, rc.right) << U8(name);
        EXPECT_LE(rc.top, rc.bottom) << U8(name);
        for (int v : {rc.left, rc.top, rc.right, rc.bottom}) {
            EXPECT_LE(v, kMaxCoord) << U8(name);
            EXPECT_GE(v, -kMaxCoord) << U8(name);
        }
    }
    // The tab control is not measured; painting the host runs its layout and drawing with the huge
    // tab width and spacing.
    host->UpdateWindow();
}

TEST_F(Layout, HostSizesItselfToItsContent)
{
    // Width and height -1 make the host take its content's size. The width is the widest child 100
    // plus padding 20 + 20, so 140; the height is 30 + 40 plus 10 + 25, so 105.
    auto host = MakeHost(R"(<SOUI width="-1" height="-1"><root layout="vbox" padding="20,10,20,25">
        <window size="100,30"/><window size="60,40"/></root></SOUI>)");
    EXPECT_EQ(host->GetClientRect(), (CRect{0, 0, 140, 105}));
}

TEST_F(Layout, FindsChildrenByIdAndNameAtAnyDepth)
{
    // The table is set before the host is built, so the window named "named", which has no id
    // attribute, gets 777 from it.
    m_app->InitNamedID({{u"named", 777}});
    auto host = MakeHost(R"(<SOUI width="100" height="100"><root>
        <window name="a"><window name="b"><window id="5" name="deep"/><window name="named"/></window></window>
        </root></SOUI>)");
    EXPECT_EQ(host->FindChildByID(5)->GetName(), u"deep");
    EXPECT_EQ(host->FindChildByName(u"deep")->GetID(), 5);
    EXPECT_EQ(host->FindChildByID(777)->GetName(), u"named");  // id from the named-id table
    // deep sits three levels under the root (a, b, deep), so a search limited to depth 2 misses it
    // and depth 3 finds it.
    EXPECT_EQ(host->GetRoot()->FindChildByName(u"deep", 2), nullptr);
    EXPECT_NE(host->GetRoot()->FindChildByName(u"deep", 3), nullptr);
    EXPECT_EQ(host->FindChildByName2<SWindow>(u"missing"), nullptr);
    // A failed FindChildByName2 logs a line naming the class and the name. The newest line is
    // checked, and rfind at position 0 tests that it begins with "soui ".
    auto lines = m_app->GetLogManager().RecentLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("FindChildByName2 Failed, no window of class [window] with name of [missing]"),
              std::string::npos);
    EXPECT_EQ(lines.back().rfind("soui ", 0), 0u);
}

}  // namespace

namespace {

// Items made at run time the way the effect pad builds its pages: an empty
// window appended to the page, then initialised from a parsed fragment.
TEST_F(Layout, GeneratedItemsFlowInRowsAfterTheirSiblings)
{
    // The class cls_b gives each imgbtn a size of 94 x 17. The uidef is installed before the host
    // is made, so the style is known when the fragments are read.
    m_res->Add("uidef", "xml_init", R"(<uidef><style><class name="cls_b" size="94,17"/></style></uidef>)");
    m_res->Install(*m_app, u"uidef:xml_init");
    auto host = MakeHost(R"(<SOUI width="300" height="200"><root><window name="page" pos="0,0,-0,-0"/></root></SOUI>)");
    SWindow* page = host->FindChildByName(u"page");
    const char* frags[] = {
        R"(<window pos=" 0,[0" layout="vbox" gravity="center"><imgbtn id="3600"
            class="cls_b">A</imgbtn><text extend_top="-6" align="center" size="-2,-1">Ctrl+1</text></window>)",
        R"(<window pos="[20,{0" layout="vbox" gravity="center"><imgbtn id="3601"
            class="cls_b">B</imgbtn><text extend_top="-6" align="center" size="-2,-1"></text></window>)",
        R"(<window pos=" 0,[0" layout="vbox" gravity="center"><imgbtn id="3602"
            class="cls_b">C</imgbtn><text extend_top="-6" align="center" size="-2,-1"></text></window>)",
    };
    for (const char* f : frags) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(f));
        SWindow* item = m_app->CreateWindowByName(u"window");
        page->InsertChild(item);
        item->InitFromXml(doc.first_child());
    }
    // Layout runs once, after all three items exist. a sits at 0,0; b follows a's right edge by 20
    // at a's top ([20,{0); c returns to x 0 below b's bottom (0,[0).
    page->UpdateLayout();
    CRect a = host->FindChildByID(3600)->GetParent()->GetWindowRect();
    CRect b = host->FindChildByID(3601)->GetParent()->GetWindowRect();
    CRect c = host->FindChildByID(3602)->GetParent()->GetWindowRect();
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.Width(), 94);
    EXPECT_EQ(b.left, a.right + 20);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.Height(), a.Height());  // an empty hotkey text keeps the row's height
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, b.bottom);
    EXPECT_EQ(host->FindChildByID(3600)->GetWindowRect(), (CRect{0, 0, 94, 17}));
    // Destroying the children also removes them from id lookup, so id 3600 is no longer found.
    page->DestroyAllChildren();
    EXPECT_EQ(page->GetChildrenCount(), 0);
    EXPECT_EQ(host->FindChildByID(3600), nullptr);
}

}  // namespace
