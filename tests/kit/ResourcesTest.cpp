/*
 * Checks resource loading and what is built from it: PNG decoding and refusal of broken or
 * oversized data, and the folder provider's refusal of index paths that leave its folder. It also
 * covers a uidef giving fonts, strings, colours, skins, styles and per-class defaults, and skins
 * drawing states with opacity and reporting the rectangle they cover. The translator and language
 * changes, font descriptions and text measurement close the file. Most tests add resources through
 * m_res and install them into m_app before building a host; the plain TEST cases build their
 * objects directly.
 */
#include "kit/SImage.h"
#include "kit/SSkinImgList.h"
#include "kit/STranslator.h"
#include "tests/kit/KitFixture.h"
#include "tests/support/OversizedPng.h"

using namespace SOUI;
using kittest::KitTest;

namespace {

using Resources = KitTest;

TEST_F(Resources, PngDecodingAcceptsPicturesAndRefusesBrokenData)
{
    m_res->AddPng("strip", 4, 2, {0xffff0000, 0x8000ff00});
    m_res->Install(*m_app);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(m_app->GetRawBuffer(u"img", u"STRIP", png));  // type and name without case
    SImage* img = SImage::LoadPng(png.data(), png.size());
    ASSERT_NE(img, nullptr);
    // The picture is 8 x 2, with the first colour at 0,0 and the half-transparent second colour at
    // 5,1.
    EXPECT_EQ(img->Size(), (CSize{8, 2}));
    EXPECT_EQ(KitTest::Pixel(img->Surface(), 0, 0), 0xffff0000u);
    EXPECT_EQ(KitTest::Pixel(img->Surface(), 5, 1) >> 24, 0x80u);  // premultiplied, alpha kept
    img->Release();

    // Empty data, three bytes, half the file and only its first 40 bytes are each refused. So is
    // the whole file with every byte from 40 on XORed with 0x5a.
    std::vector<std::vector<std::uint8_t>> bad = {{},
                                                  {1, 2, 3},
                                                  std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
                                                  std::vector<std::uint8_t>(png.begin(), png.begin() + 40)};
    std::vector<std::uint8_t> corrupt = png;
    for (size_t i = 40; i < corrupt.size(); ++i)
        corrupt[i] ^= 0x5a;
    bad.push_back(corrupt);
    for (const auto& b : bad)
        EXPECT_EQ(SImage::LoadPng(b.data(), b.size()), nullptr);
}

// A text chunk that claims 2 GB in a 54-byte file is skipped unread: the
// image is refused without the 2 GB ever being allocated.
TEST_F(Resources, PngWithAnOversizedChunkIsRefusedWithoutItsDeclaredMemory)
{
    const std::vector<std::uint8_t> png = testsupport::OversizedTextChunkPng();
    const long growth =
        testsupport::PeakRssGrowthKb([&] { EXPECT_EQ(SImage::LoadPng(png.data(), png.size()), nullptr); });
    // The limit is 256 * 1024 KB, that is 256 MB of peak resident growth, far below the size the
    // chunk declares.
    EXPECT_LT(growth, 256 * 1024);
}

TEST_F(Resources, FolderProviderRefusesPathsOutsideTheFolder)
{
    m_res->Add("LAYOUT", "ok", "<SOUI/>");
    m_res->Install(*m_app);
    // The index is rewritten after Install (ofstream truncates it). It names one file whose path
    // climbs out of the folder with ../ and one inside it.
    std::ofstream(m_res->Dir() / "uires.idx") << R"(<resource><LAYOUT>
        <file name="escape" path="../../../etc/passwd"/><file name="ok" path="LAYOUT/ok"/></LAYOUT></resource>)";
    SResProviderFiles p;
    ASSERT_TRUE(p.Init(m_res->Dir()));
    // Lookup ignores the case of both type and name, and the escaping entry is not reported as
    // present.
    EXPECT_TRUE(p.HasResource(u"layout", u"OK"));
    EXPECT_FALSE(p.HasResource(u"LAYOUT", u"escape"));
}

TEST_F(Resources, UiDefinitionGivesStylesDefaultsSkinsStringsAndColours)
{
    m_res->AddPng("btn", 10, 6, {0xff000000, 0xffff0000, 0xff00ff00});
    // The skin values sit in their own resource, loaded through the uidef's skin src. imglist and
    // imgframe both cut the 3-state picture into states of 10 x 6.
    m_res->Add("values", "skin", R"(<skin><imglist name="skin_btn" src="IMG:btn" states="3"/>
        <imgframe name="frame_btn" src="btn" states="3" margin="2,2,2,2"/></skin>)");
    m_res->Add("uidef", "xml_init", R"(<uidef><font face="宋体" size="13"/>
        <string><title value="KELVARO ZR5"/></string>
        <color><grey value="#808080"/></color>
        <skin src="values:skin"/>
        <style><class name="cls_btn" size="94,17" colorText="@color/grey" skin="skin_btn" inset="5,5,5,5"/></style>
        <objattr><imgbtn class="cls_btn" dotted="1"/></objattr></uidef>)");
    m_res->Install(*m_app, u"uidef:xml_init");
    EXPECT_EQ(m_app->GetUiDef().DefaultFont().size, 13);
    EXPECT_EQ(m_app->GetUiDef().Strings().Get(u"@string/title"), u"KELVARO ZR5");
    ASSERT_NE(m_app->GetSkin(u"skin_btn"), nullptr);
    EXPECT_EQ(m_app->GetSkin(u"skin_btn")->GetSkinSize(), (CSize{10, 6}));
    EXPECT_EQ(m_app->GetSkin(u"frame_btn")->GetStates(), 3);

    // objattr gives every imgbtn the class cls_btn, so b gets its size, skin and inset without
    // naming them; the inset shows as padding.
    auto host = MakeHost(R"(<SOUI width="200" height="100" title="@string/title"><root>
        <imgbtn name="b" pos="0,0" colorText="#ff0000"/><imgbtn name="c" pos="0,20" class="none"/></root></SOUI>)");
    EXPECT_EQ(host->GetWindowText(), u"KELVARO ZR5");
    SWindow* b = host->FindChildByName(u"b");
    EXPECT_EQ(b->GetWindowRect(), (CRect{0, 0, 94, 17}));  // size from the class the defaults name
    EXPECT_EQ(b->GetTextColor(0), RGBA(255, 0, 0, 255));   // the element wins over the class
    EXPECT_EQ(b->GetBkgndSkin(), m_app->GetSkin(u"skin_btn"));
    EXPECT_EQ(b->GetPadding(), (CRect{5, 5, 5, 5}));
    EXPECT_EQ(host->FindChildByName(u"c")->GetBkgndSkin(), nullptr);  // an unknown class replaces the default one
}

TEST_F(Resources, SkinsDrawTheirStatesWithOpacity)
{
    m_res->AddPng("btn", 10, 6, {0xff0000ff, 0xffff0000, 0xff00ff00});
    // The picture holds three 10 x 6 states: blue, red and green.
    m_res->Add("uidef", "xml_init", R"(<uidef><skin><imglist name="s" src="btn" states="3"/>
        <imgframe name="f" src="btn" states="3" margin="2,2,2,2"/></skin></uidef>)");
    m_res->Install(*m_app, u"uidef:xml_init");
    // A 40 x 20 surface holds three list draws side by side in the top row and a frame draw over
    // 0,8,40,20 below them.
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    {
        SRenderTarget rt(surf);
        rt.Clear(RGBA(0, 0, 0, 0));
        m_app->GetSkin(u"s")->DrawByIndex(&rt, {0, 0, 10, 6}, 1);
        m_app->GetSkin(u"s")->DrawByIndex(&rt, {10, 0, 20, 6}, 2, 128);
        m_app->GetSkin(u"s")->DrawByIndex(&rt, {20, 0, 30, 6}, 7);  // past the last state: state 0
        m_app->GetSkin(u"f")->DrawByIndex(&rt, {0, 8, 40, 20}, 0);
    }
    // 5,3 shows state 1, red; 15,3 shows state 2 drawn at opacity 128, so alpha 0x80; 25,3 shows
    // state 0, blue, because index 7 is past the last state.
    EXPECT_EQ(KitTest::Pixel(surf, 5, 3), 0xffff0000u);
    EXPECT_EQ(KitTest::Pixel(surf, 15, 3) >> 24, 0x80u);
    EXPECT_EQ(KitTest::Pixel(surf, 25, 3), 0xff0000ffu);
    EXPECT_EQ(KitTest::Pixel(surf, 39, 19), 0xff0000ffu);  // frame stretched over the whole rectangle
    cairo_surface_destroy(surf);
}

// What a skin covers of the rectangle it is drawn on: a picture with a
// see-through border covers less (a focus frame goes round that part).
TEST(Skins, DrawnRectLeavesOutThePicturesSeeThroughBorder)
{
    // Two states of 10 x 12: the first opaque in columns 1..8 of rows 0..8,
    // the second see-through everywhere.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 12);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1);
    cairo_rectangle(cr, 1, 0, 8, 9);
    cairo_fill(cr);
    cairo_destroy(cr);
    SAutoRefPtr<SImage> picture;
    picture.Attach(new SImage(s));
    SAutoRefPtr<SSkinImgList> list;
    list.Attach(new SSkinImgList);
    SAutoRefPtr<SSkinImgFrame> frame, empty;
    frame.Attach(new SSkinImgFrame);
    empty.Attach(new SSkinImgFrame);
    // The frame is set up through its SSkinImgList base with the same states and picture as the
    // list; only the frame gets margins, and empty gets no picture.
    for (SSkinImgList* skin : {list.get(), static_cast<SSkinImgList*>(frame.get())}) {
        skin->SetAttribute(u"states", u"2", true);
        skin->SetImage(picture);
    }
    // With margins 2,2,2,4 the see-through column 0 stays 1 pixel wide at the left, column 9 stays
    // 1 wide at the right, and rows 9..11 stay 3 high at the bottom. So 0,0,30,40 gives 1,0,29,40
    // - 3 = 37.
    frame->SetAttribute(u"margin", u"2,2,2,4", true);
    struct Case {
        const char* what;
        SSkinObjBase* skin;
        CRect rc;
        int state;
        CRect drawn;
    } cases[] = {
        // The frame keeps its margins: the see-through column and rows stay
        // at the edges at their size.
        {"frame", frame.get(), {0, 0, 30, 40}, 0, {1, 0, 29, 37}},
        {"frame moved", frame.get(), {100, 50, 130, 90}, 0, {101, 50, 129, 87}},
        {"a state past the last draws state 0", frame.get(), {0, 0, 30, 40}, 5, {1, 0, 29, 37}},
        // The list stretches the whole picture.
        {"list", list.get(), {0, 0, 20, 24}, 0, {2, 0, 18, 18}},
        {"a picture without a pixel covers the whole rectangle", frame.get(), {0, 0, 30, 40}, 1, {0, 0, 30, 40}},
        {"no picture", empty.get(), {3, 4, 30, 40}, 0, {3, 4, 30, 40}},
    };
    // The list doubles a 10 x 12 state into 20 x 24, so columns 1..8 become 2..18 and rows 0..8
    // become 0..18.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.skin->GetDrawnRect(c.rc, c.state), c.drawn);
    }
}

TEST(Translator, SourceTextsTranslateOtherTextsStay)
{
    pugi::xml_document doc;
    // As the cases show, a source text translates under any context name, including one not in the
    // file and the empty one. An unknown text, the empty text and a text with a trailing blank
    // come back unchanged.
    ASSERT_TRUE(doc.load_string(R"(<language name="en">
        <context name="dlg_main"><string src="停止" tr="Stop"/></context>
        <context name=""><string src="提示" tr="Notice"/></context>
        <context name="other"><string src="错误" tr="Error"/></context></language>)"));
    STranslatorMgr mgr;
    auto* tr = new STranslator;
    ASSERT_TRUE(tr->Load(doc.child("language")));
    mgr.InstallTranslator(tr);
    tr->Release();
    struct Case {
        const char16_t* ctx;
        const char16_t* src;
        const char16_t* out;
    } cases[] = {
        {u"dlg_main", u"停止", u"Stop"},   {u"dlg_x", u"提示", u"Notice"},  {u"dlg_main", u"错误", u"Error"},
        {u"", u"停止", u"Stop"},           {u"dlg_main", u"未知", u"未知"}, {u"dlg_main", u"", u""},
        {u"dlg_main", u"停止 ", u"停止 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mgr.Translate(c.ctx, c.src), c.out) << U8(c.src);
    mgr.SetLanguage(u"cn");  // not installed: nothing translates
    EXPECT_EQ(mgr.Translate(u"dlg_main", u"停止"), u"停止");
}

TEST_F(Resources, LanguageChangeRetranslatesCaptions)
{
    m_res->Add("translator", "en",
               R"(<language name="en"><context name="main"><string src="停止" tr="Stop"/></context></language>)");
    // The translator is installed only after the host exists, so the caption first shows its
    // source text. SetLanguage then retranslates existing captions, while GetRawText keeps the
    // source.
    auto host = MakeHost(
        R"(<SOUI name="main" width="100" height="50"><root><text name="t" pos="0,0">停止</text></root></SOUI>)");
    SWindow* t = host->FindChildByName(u"t");
    EXPECT_EQ(t->GetWindowText(), u"停止");
    pugi::xml_document doc;
    ASSERT_TRUE(m_app->LoadXmlDocument(doc, u"translator:en"));
    auto* tr = new STranslator;
    tr->Load(doc.child("language"));
    m_app->GetTranslator().InstallTranslator(tr);
    tr->Release();
    m_app->GetTranslator().SetLanguage(u"en");
    EXPECT_EQ(t->GetWindowText(), u"Stop");
    EXPECT_EQ(t->GetRawText(), u"停止");
    t->SetWindowText(u"停止");  // texts set at run time translate too
    EXPECT_EQ(t->GetWindowText(), u"Stop");
}

TEST(Font, DescriptionsDeriveFromTheBaseFont)
{
    FontInfo base;
    base.size = 12;
    // Descriptions are comma-separated name:value or name=value pairs with blanks around items
    // ignored; properties not named come from the base.
    FontInfo f = base.Derive(u"face:微软雅黑,size:20,bold:1");
    EXPECT_EQ(f.face, u"微软雅黑");
    EXPECT_EQ(f.size, 20);
    EXPECT_TRUE(f.bold);
    FontInfo g = base.Derive(u"size:20,bold=1");  // the pad's "+" button
    EXPECT_EQ(g.size, 20);
    EXPECT_TRUE(g.bold);
    EXPECT_TRUE(base.Derive(u"italic=1 , underline:1").italic);
    EXPECT_EQ(base.Derive(u"face=微软雅黑").face, u"微软雅黑");
    // adding adds to the base size, 12 + 2 = 14, and a size of -5 ends at 1.
    EXPECT_EQ(base.Derive(u"adding:+2").size, 14);
    EXPECT_EQ(base.Derive(u"size:-5").size, 1);
}

}  // namespace

namespace {

TEST(Text, ChineseCaptionsFindAFontForEveryCharacter)
{
    // Each face must cover every character of the caption text, giving 0 unknown glyphs.
    for (const char16_t* face : {u"宋体", u"微软雅黑", u"Sans"}) {
        FontInfo f;
        f.face = face;
        EXPECT_EQ(SRenderTarget::CountUnknownGlyphs(u"主持专用喊麦专用搞笑类人物类生活类自定义提示错误", f), 0)
            << U8(face);
    }
    FontInfo f;
    CSize one = SRenderTarget::MeasureText(u"主持专用", f);
    EXPECT_GT(one.cx, 30);
    // With a width of 60 the text wraps: it is no wider than 60, and its height exceeds that of
    // one line.
    CSize wrapped = SRenderTarget::MeasureText(u"主持专用主持专用主持专用主持专用", f, 60);
    EXPECT_LE(wrapped.cx, 60);
    EXPECT_GT(wrapped.cy, one.cy);
}

}  // namespace
