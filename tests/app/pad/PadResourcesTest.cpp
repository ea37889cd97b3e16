// Walks the user-interface resources: every layout tag, skin, class, string,
// colour, named control and text that the code or the layouts reference
// resolves in the packed resources.
#include "tests/app/PadTestSupport.h"

#include "app/core/EffectCatalogue.h"
#include "app/dialogs/SDlgInput.h"
#include "app/card/SendWindow.h"
#include "kit/SProgress.h"
#include "kit/SScrollView.h"
#include "kit/WindowShape.h"
#include "resources/ResourceIndex.h"

#include <functional>
#include <set>

using namespace SOUI;
using padtest::PadTest;

namespace {

// Both language variants of the main window; the title, icon and name checks run over each in
// turn.
const char* const kLayouts[] = {"LAYOUT:XML_MAINWND_ENGLISH", "LAYOUT:XML_MAINWND_CHINSES"};
// Attributes whose value names a skin: WalkLayout and the UI-definition test look up each one that
// is present through GetSkin and fail on a null result, while absent ones are skipped.
const char* const kSkinAttrs[] = {"skin",    "bkgndSkin",    "posSkin",   "thumbSkin",
                                  "tabSkin", "tabInterSkin", "focusSkin", "sbSkin"};

// Adds the English and Chinese translators to PadTest: SetUp loads and keeps them, TearDown
// releases them, and the helpers between use them to check layouts and texts in both languages.
class PadResources : public PadTest {
protected:
    // A failed load is a non-fatal failure naming the id; the document is still returned, so the
    // caller's later checks report what is missing instead of the test stopping here.
    pugi::xml_document Load(const std::string& id)
    {
        pugi::xml_document doc;
        EXPECT_TRUE(m_kit->LoadXmlDocument(doc, U16(id))) << id;
        return doc;
    }
    // A text counts as Chinese when any UTF-16 unit lies in 0x4E00–0x9FFF, the CJK Unified
    // Ideographs block; "OK" has none and gives false, and CJK punctuation alone also gives false.
    bool HasCjk(const WString& s) const
    {
        for (char16_t c : s)
            if (c >= 0x4e00 && c <= 0x9fff)
                return true;
        return false;
    }
    // A text shown in both languages: Chinese sources need an "en" entry,
    // English ones a "cn" entry.
    void ExpectTranslated(const WString& text, const std::string& where)
    {
        // Empty texts and '@' references such as "@string/title" are skipped: the latter are keys
        // resolved through the UI definition's string table, not literal text to translate.
        if (text.empty() || text[0] == u'@')
            return;
        WString out;
        // A text with CJK must have an English entry and any other text a Chinese one, so each
        // source is checked against the language it has to become.
        const STranslator& tr = HasCjk(text) ? *m_en : *m_cn;
        // The empty context means only context-free entries satisfy this check.
        EXPECT_TRUE(tr.Translate(u"", text, out)) << where << ": " << U8(text);
    }
    void SetUp() override
    {
        PadTest::SetUp();
        // Loads "translator:en" and then "translator:cn"; slot points at the member to fill, so
        // one loop sets both m_en and m_cn.
        for (auto [name, slot] : {std::pair{u"en", &m_en}, std::pair{u"cn", &m_cn}}) {
            pugi::xml_document doc;
            ASSERT_TRUE(m_kit->LoadXmlDocument(doc, WString(u"translator:") + name));
            *slot = new STranslator;
            ASSERT_TRUE((*slot)->Load(doc.child("language")));
            // The loaded language must report the same name as its resource id suffix, e.g. "en"
            // for "translator:en".
            EXPECT_EQ((*slot)->Name(), name);
        }
    }
    void TearDown() override
    {
        // Releases the translators created in SetUp before the base fixture tears down the kit
        // that loaded them.
        m_en->Release();
        m_cn->Release();
        PadTest::TearDown();
    }
    // Checks every element below "root" of a layout: its tag makes a window,
    // its skins and class resolve, its texts translate. Returns the names.
    std::set<WString> WalkLayout(const std::string& id, pugi::xml_node soui)
    {
        std::set<WString> names;
        // Depth-first walk with an explicit stack seeded with the children of <root>, so <root>
        // itself is not checked; each popped element pushes only its element children, skipping
        // text and comment nodes.
        std::vector<pugi::xml_node> stack(soui.child("root").children().begin(), soui.child("root").children().end());
        while (!stack.empty()) {
            pugi::xml_node e = stack.back();
            stack.pop_back();
            for (auto c : e.children())
                if (c.type() == pugi::node_element)
                    stack.push_back(c);
            // Failure context of the form "id <tag name>", e.g. "LAYOUT:XML_MSGBOX <button
            // btnCancel>"; an unnamed element leaves an empty name before the '>'.
            std::string where = std::string(id) + " <" + e.name() + " " + e.attribute("name").value() + ">";
            // Every tag must be creatable by name through the kit's window factory; the window is
            // only probed and released at once.
            SWindow* w = m_kit->CreateWindowByName(U16(e.name()));
            EXPECT_NE(w, nullptr) << where;
            if (w)
                w->Release();
            for (const char* attr : kSkinAttrs)
                if (auto a = e.attribute(attr)) {
                    EXPECT_NE(m_kit->GetSkin(U16(a.value())), nullptr) << where << " " << attr << "=" << a.value();
                }
            if (auto c = e.attribute("class")) {
                // A class attribute has to resolve as a style of the UI definition.
                EXPECT_NE(m_kit->GetUiDef().GetStyle(U16(c.value())), nullptr) << where;
            }
            // A missing attribute gives an empty value, which ExpectTranslated skips.
            for (auto t : {"text", "tip", "title"})
                ExpectTranslated(U16(e.attribute(t).value()), where);
            // Names from the whole subtree go into a set, so duplicates collapse and callers can
            // check presence but not uniqueness.
            if (auto n = e.attribute("name"))
                names.insert(U16(n.value()));
            // The effect-button layout string is parsed, and every class it lists must resolve as
            // a style as well.
            if (auto l = e.attribute("moodItemLayout")) {
                EffectPadLayout layout;
                layout.Parse(U16(l.value()));
                for (const auto& cls : layout.classes)
                    EXPECT_NE(m_kit->GetUiDef().GetStyle(cls), nullptr) << where << " " << U8(cls);
            }
        }
        return names;
    }
    STranslator* m_en = nullptr;
    STranslator* m_cn = nullptr;
};

TEST_F(PadResources, EverySkinLoadsItsPicture)
{
    // For each skin entry: registered under its name, a non-zero size, a raw picture reachable as
    // IMG, and as many states as the entry declares.
    pugi::xml_document skins = Load("values:skin");
    int n = 0;
    for (auto e : skins.first_child().children()) {
        std::string name = e.attribute("name").value();
        SSkinObjBase* skin = m_kit->GetSkin(U16(name));
        ASSERT_NE(skin, nullptr) << name;
        CSize s = skin->GetSkinSize();
        EXPECT_GT(s.cx, 0) << name;
        EXPECT_GT(s.cy, 0) << name;
        // as_int(1) makes an entry without "states" a single-state skin.
        int states = e.attribute("states").as_int(1);
        WString img = U16(e.attribute("src").value());
        std::vector<std::uint8_t> png;
        // src is taken to be "IMG:name"; substr(4) drops the four-character prefix, so
        // "IMG:btn_close" is looked up as "btn_close".
        EXPECT_TRUE(m_kit->GetRawBuffer(u"IMG", img.substr(4), png)) << name;
        EXPECT_EQ(skin->GetStates(), states) << name;
        ++n;
    }
    // The lower bound keeps the loop from passing trivially when the skin list loads empty.
    EXPECT_GE(n, 20);
}

TEST_F(PadResources, EveryClassAndDefaultOfTheUiDefinitionResolves)
{
    // Both the "style" and "objattr" groups are checked: their skin attributes, their colours and
    // their nested class references.
    pugi::xml_document uidef = Load("uidef:xml_init");
    for (auto group : {"style", "objattr"})
        for (auto e : uidef.first_child().child(group).children()) {
            for (const char* attr : kSkinAttrs)
                if (auto a = e.attribute(attr)) {
                    EXPECT_NE(m_kit->GetSkin(U16(a.value())), nullptr) << e.attribute("name").value() << " " << attr;
                }
            for (auto a : e.attributes())
                if (std::string_view(a.name()).rfind("color", 0) == 0) {
                    EXPECT_NE(m_kit->GetUiDef().Colors().Get(U16(a.value())), CR_INVALID) << a.value();
                }
            if (auto c = e.attribute("class")) {
                EXPECT_NE(m_kit->GetUiDef().GetStyle(U16(c.value())), nullptr) << c.value();
            }
        }
    // Classes checked directly by name rather than through the definition's attributes.
    for (auto cls : {u"cls_moodbtn_hk_english", u"cls_moodbtn_hk_chinese", u"cls_moodbtn_english",
                     u"cls_moodbtn_chinese", u"cls_btn_add", u"cls_mood_hk_txt_english", u"cls_mood_hk_txt_chinese",
                     u"cls_slider1", u"cls_slider2", u"cls_slider3"})
        EXPECT_NE(m_kit->GetUiDef().GetStyle(cls), nullptr) << U8(cls);
    // The title key must resolve to the program's title string.
    EXPECT_EQ(m_kit->GetUiDef().Strings().Get(u"@string/title"), u"KELVARO ZR5");
}

TEST_F(PadResources, EveryTagSkinClassAndTextOfTheMainLayoutsResolves)
{
    // Window names the test requires in both main layouts; each must appear as a name attribute
    // somewhere below <root>.
    const char16_t* codeNames[] = {
        u"moodwnd",           u"moodwndtab",  u"progress_mood_play", u"btn_mood_stop", u"slider_mood_volume",
        u"chk_enable_hotkey", u"btn_close",   u"mood_hotkey",        u"mood_favorite", u"mood_zonghe",
        u"mood_human",        u"mood_animal", u"mood_custom"};
    for (const char* id : kLayouts) {
        pugi::xml_document doc = Load(id);
        pugi::xml_node soui = doc.child("SOUI");
        ASSERT_TRUE(soui) << id;
        // The layout's title attribute is a string key, resolved through the UI definition's
        // strings.
        EXPECT_EQ(m_kit->GetUiDef().Strings().Get(U16(soui.attribute("title").value())), u"KELVARO ZR5");
        EXPECT_NE(resources::Find("ICON", "ICON_LOGO"), nullptr);
        for (auto icon : {"bigIcon", "smallIcon"}) {
            // Each icon attribute has the form "NAME:size" and is looked up as the packed icon
            // NAME_size, e.g. "ICON_LOGO:32" becomes "ICON_LOGO_32".
            std::string v = soui.attribute(icon).value();  // "ICON_LOGO:32"
            auto colon = v.find(':');
            EXPECT_NE(resources::Find("ICON", v.substr(0, colon) + "_" + v.substr(colon + 1)), nullptr) << v;
        }
        // Walks and checks every element, then uses the collected names for the presence check
        // below.
        const std::set<WString> names = WalkLayout(id, soui);
        for (auto n : codeNames)
            EXPECT_TRUE(names.count(n)) << id << " lacks " << U8(n);
    }
}

// On a screen without transparency a window is cut to its opaque pixels:
// for every skinned window that is its skin, without the shadow around it.
TEST_F(PadResources, TheOutlineOfEachSkinnedWindowIsItsSkinWithoutTheShadow)
{
    const struct {
        const char16_t* layout;
        // With pos 5,3,-5,-7 the main window's right 422 and bottom 439 mean a 427 by 446 host,
        // leaving 5 pixels of shadow on the sides and 7 below.
        CRect skin;  // the inner window at "5,3,-5,-7"
    } cases[] = {
        {u"LAYOUT:XML_MAINWND_ENGLISH", {5, 3, 422, 439}}, {u"LAYOUT:XML_MAINWND_CHINSES", {5, 3, 422, 439}},
        {u"LAYOUT:XML_INPUTDLG", {5, 3, 335, 138}},        {u"LAYOUT:XML_HOTKEYDLG", {5, 3, 335, 139}},
        {u"LAYOUT:XML_SENDDATA", {5, 3, 347, 145}},        {u"LAYOUT:XML_MSGBOX", {5, 3, 335, 163}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.layout));
        SHostWnd host(c.layout);
        ASSERT_NE(host.Create(nullptr), nullptr);
        host.UpdateWindow();
        // The union of the opaque rectangles must equal the skin exactly: no shadow pixel opaque
        // and no skin pixel missing.
        const std::vector<CRect> outline = OpaqueOutline(host.GetSurface());
        ASSERT_FALSE(outline.empty());
        CRect bounds;
        for (const CRect& r : outline)
            bounds = bounds.Union(r);
        EXPECT_EQ(bounds, c.skin);
        // Whole rows across the skin below its rounded corners.
        const CPoint middle = c.skin.CenterPoint();
        EXPECT_TRUE(std::any_of(outline.begin(), outline.end(), [&](const CRect& r) {
            return r.left == c.skin.left && r.right == c.skin.right && r.top <= middle.y && middle.y < r.bottom;
        }));
        host.DestroyWindow();
    }
}

// The outline is taken again when a window's skins, attributes, layout or
// size change, not when a control's state does: in every skinned window of
// the program, and on every page of the pad with its effect buttons, no
// control drawn hovered, pressed, checked, disabled or highlighted, no bar
// at either end and no view scrolled changes which pixels are opaque.
TEST_F(PadResources, NoControlsStateOrValueChangesTheOutlineOfASkinnedWindow)
{
    // For one host: takes a baseline outline, then for each visible control applies each state,
    // highlight, extreme bar value and far scroll, redraws, compares and restores the control
    // before moving on.
    const auto checkStates = [](SHostWnd& host) {
        host.UpdateWindow();
        const std::vector<CRect> outline = OpaqueOutline(host.GetSurface());
        ASSERT_FALSE(outline.empty());
        std::vector<SWindow*> controls;
        // Collects visible controls recursively; a hidden control's children are never visited, so
        // controls on other tab pages are checked only when their page is shown.
        std::function<void(SWindow*)> walk = [&](SWindow* w) {
            for (SWindow* c : w->GetChildren())
                if (c->IsVisible(true)) {
                    controls.push_back(c);
                    walk(c);
                }
        };
        walk(host.GetRoot());
        for (SWindow* c : controls) {
            SCOPED_TRACE(U8(c->GetName()) + " at " + std::to_string(c->GetWindowRect().left) + "," +
                         std::to_string(c->GetWindowRect().top));
            for (DWORD state : {WndState_Hover, WndState_PushDown, WndState_Check, WndState_Disable}) {
                // Adds one state and keeps the previous state word so the control can be put back
                // afterwards.
                const DWORD old = c->ModifyState(state, 0, true);
                host.UpdateWindow();
                EXPECT_EQ(OpaqueOutline(host.GetSurface()), outline) << "state " << state;
                // Restores the bit alone: if it was set before, it is added back, which changes
                // nothing; if it was clear, state & ~old removes it, e.g. Hover on an unhovered
                // control is removed again.
                c->ModifyState(old & state, state & ~old, true);
            }
            if (auto* button = sobj_cast<CZr5Button>(c)) {
                button->SetHighlight(1);
                host.UpdateWindow();
                EXPECT_EQ(OpaqueOutline(host.GetSurface()), outline) << "highlighted";
                button->SetHighlight(0);
            }
            // Drives the bar to both ends of its range, then returns it to its original value so
            // later checks see the control unchanged.
            if (auto* bar = sobj_cast<SProgress>(c)) {  // sliders too
                int low = 0, high = 0;
                bar->GetRange(&low, &high);
                const int value = bar->GetValue();
                for (int v : {low, high}) {
                    bar->SetValue(v);
                    host.UpdateWindow();
                    EXPECT_EQ(OpaqueOutline(host.GetSurface()), outline) << "value " << v;
                }
                bar->SetValue(value);
            }
            if (auto* view = sobj_cast<SScrollView>(c)) {
                const CPoint origin = view->GetViewOrigin();
                view->SetViewOrigin({0, 1 << 20});  // as far down as it goes
                host.UpdateWindow();
                EXPECT_EQ(OpaqueOutline(host.GetSurface()), outline) << "scrolled";
                // Puts the scroll origin back so later controls are compared with the view as it
                // was.
                view->SetViewOrigin(origin);
            }
        }
    };
    for (const char16_t* layout : {u"LAYOUT:XML_MAINWND_ENGLISH", u"LAYOUT:XML_MAINWND_CHINSES"}) {
        SCOPED_TRACE(U8(layout));
        OpenPad(layout);
        // Shows each tab page in turn so its controls become visible to the walk.
        for (int tab = 0; tab < Pad().TabCtrl()->GetItemCount(); ++tab) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            ShowTab(tab);
            checkStates(*m_host);
        }
    }
    // The pad is closed before each dialog layout is opened on its own host.
    ClosePad();
    for (const char16_t* layout :
         {u"LAYOUT:XML_INPUTDLG", u"LAYOUT:XML_HOTKEYDLG", u"LAYOUT:XML_SENDDATA", u"LAYOUT:XML_MSGBOX"}) {
        SCOPED_TRACE(U8(layout));
        SHostWnd host(layout);
        ASSERT_NE(host.Create(nullptr), nullptr);
        checkStates(host);
        host.DestroyWindow();
    }
}

TEST_F(PadResources, TheMessageBoxLayoutResolvesAndNamesTheWindowsTheBoxFills)
{
    const std::string id = "LAYOUT:XML_MSGBOX";
    pugi::xml_document doc = Load(id);
    pugi::xml_node soui = doc.child("SOUI");
    ASSERT_TRUE(soui);
    // The box fills these windows by name, so each must appear in the layout.
    const std::set<WString> names = WalkLayout(id, soui);
    for (auto n : {u"msgtitle", u"msgtext", u"button1st", u"button2nd", u"button3rd", u"btnCancel"})
        EXPECT_TRUE(names.count(n)) << U8(n);
    // Captions and button texts the box shows.
    for (auto text : {u"提示", u"错误", u"确定", u"取消", u"是", u"否"})
        ExpectTranslated(text, "message box");
}

TEST_F(PadResources, TheTranslatorsCoverTheCatalogueAndTheProgramsTexts)
{
    // Each built-in tab title must translate with an empty context, and each effect name within
    // the context "dlg_main", into the English text the catalogue itself carries.
    for (const BuiltInTab& tab : BuiltInEffectTable()) {
        WString out;
        EXPECT_TRUE(m_en->Translate(u"", WString(tab.title), out));
        EXPECT_EQ(out, tab.englishTitle);
        for (const BuiltInEffect& e : tab.effects) {
            ASSERT_TRUE(m_en->Translate(u"dlg_main", WString(e.name), out)) << U8(e.name);
            EXPECT_EQ(out, e.english);
        }
    }
    for (auto text : {kTextNoResource,
                      kTextBadDevice,
                      kTextFileLost,
                      kTextBadDeviceOrFile,
                      kTextPathTooLong,
                      kTextPathUnsavable,
                      kTextCustomListFull,
                      kTextSettingsInMemory,
                      kTextSettingsDamaged,
                      kTextSettingsLeftOut,
                      kTextSettingsLeftOutTwo,
                      kTextLeftOutOneCustomEffect,
                      kTextLeftOutCustomEffects,
                      kTextLeftOutOneHotKey,
                      kTextLeftOutHotKeys,
                      kTextSettingsUnwritable,
                      kNoticeCaption,
                      kErrorCaption,
                      kTextInputEmpty,
                      kTextInputTooLong,
                      kTextInputForbidden,
                      kTextHotKeyTaken,
                      kTextHotKeyNotGrabbed,
                      kTextCustomExists,
                      kTextChooseMp3,
                      kTextMp3Filter,
                      kTextLoadFailed,
                      kTextDecodeFailed,
                      kTextThreadFailed,
                      kTextNotConnected,
                      kTextNoSoundResource,
                      kTextCutToKeyLength}) {
        WString out;
        EXPECT_TRUE(m_en->Translate(u"", WString(text), out)) << U8(text);
        // The English result must also contain no CJK, so an entry that is present but left
        // untranslated fails.
        EXPECT_FALSE(HasCjk(out)) << U8(text);
    }
    WString none;
    // The text shown for no hot key, FormatHotKey(0), must have an English entry as well.
    EXPECT_TRUE(m_en->Translate(u"", FormatHotKey(0), none));  // "无"
}

}  // namespace
