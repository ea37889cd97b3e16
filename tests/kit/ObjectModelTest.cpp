/*
 * Checks the object model: class names and the inheritance chain that IsClass tests, the factory
 * registry keyed by lowercased class name, factories and their clones, reference counting through
 * SAutoRefPtr, and the named colour, string and id tables. Two image-button subclasses whose class
 * names differ only in case make the registry's case folding and replacement visible.
 */
#include "kit/SApplication.h"
#include "kit/SButton.h"
#include "kit/SNamedValues.h"
#include "kit/SSkinImgList.h"
#include "kit/SSliderBar.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

// Class name "MyButton" over the imgbtn base; once registered it is stored under the key
// "mybutton".
class OtherButton : public SImageButton {
    SOUI_CLASS_NAME(OtherButton, SImageButton, u"MyButton")
};

// Its class name is the lowercased form of OtherButton's, so it competes for the same registry
// key.
class ReplacementButton : public SImageButton {
    SOUI_CLASS_NAME(ReplacementButton, SImageButton, u"mybutton")
};

using ObjectModel = kittest::KitTest;

TEST_F(ObjectModel, ClassTagTestFollowsTheChainExactly)
{
    struct Case {
        const char16_t* name;
        bool accepted;
    } cases[] = {{u"sliderbar", true}, {u"progress", true},    {u"window", true}, {u"SliderBar", false},
                 {u"button", false},   {u"sliderbar ", false}, {u"", false},      {u"object", false}};
    // The slider's chain is sliderbar, progress, window, and each of these is accepted. Any other
    // text is refused, including a different case, a trailing blank, the empty string and object.
    SSliderBar slider;
    for (const auto& c : cases)
        EXPECT_EQ(slider.IsClass(c.name), c.accepted) << U8(c.name);
    EXPECT_EQ(std::u16string(SSliderBar::BaseClassName()), u"progress");
    EXPECT_EQ(std::u16string(slider.GetObjectClass()), u"sliderbar");
    EXPECT_EQ(slider.GetObjectType(), Window);
    EXPECT_EQ(SSkinImgFrame::GetClassType(), Skin);
    // The frame skin also answers to imglist, the class it derives from.
    EXPECT_TRUE(SSkinImgFrame::IsClassName(u"imglist"));
}

TEST_F(ObjectModel, RegistryKeysAreLowerCasedAndTheFirstRegistrationStays)
{
    // Count gives the number of registered factories, so a new key adds exactly one.
    size_t before = m_app->Count();
    EXPECT_TRUE(m_app->RegisterFactory(TplSObjectFactory<OtherButton>(), false));
    EXPECT_EQ(m_app->Count(), before + 1);
    // Stored under "mybutton"; looked up without case.
    SWindow* w = m_app->CreateWindowByName(u"MYBUTTON");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w->GetObjectClass()), u"MyButton");
    w->Release();
    // Same key, replace false: the first factory stays.
    EXPECT_FALSE(m_app->RegisterFactory(TplSObjectFactory<ReplacementButton>(), false));
    w = m_app->CreateWindowByName(u"mybutton");
    EXPECT_EQ(std::u16string(w->GetObjectClass()), u"MyButton");
    w->Release();
    // Replace true swaps it.
    EXPECT_TRUE(m_app->RegisterFactory(TplSObjectFactory<ReplacementButton>(), true));
    w = m_app->CreateWindowByName(u"mybutton");
    EXPECT_EQ(std::u16string(w->GetObjectClass()), u"mybutton");
    w->Release();
    // Replacing swapped the factory under the same key, so the count is still one more than
    // before.
    EXPECT_EQ(m_app->Count(), before + 1);
    // A skin class of the same tag is a different key.
    EXPECT_EQ(m_app->CreateSkinByName(u"mybutton"), nullptr);
}

TEST_F(ObjectModel, FactoryReportsItsClassAndClones)
{
    TplSObjectFactory<SImageButton> f;
    EXPECT_EQ(std::u16string(f.BaseClassName()), u"button");
    EXPECT_EQ(f.GetObjectInfo(), SObjectInfo(u"imgbtn", Window));
    // The clone is owned by unique_ptr, while the object it makes is reference counted and freed
    // with Release.
    std::unique_ptr<SObjectFactory> clone(f.Clone());
    EXPECT_EQ(clone->GetObjectInfo(), f.GetObjectInfo());
    SObject* o = clone->NewObject();
    EXPECT_TRUE(o->IsClass(u"imgbtn"));
    o->Release();
}

TEST_F(ObjectModel, ReferenceCountingKeepsObjectsUntilTheLastRelease)
{
    // A new SWindow starts with one reference. The SAutoRefPtr built from the raw pointer adds one
    // and the copy adds another. Both are dropped when the block ends, so the final Release frees
    // the window.
    auto* w = new SWindow;
    {
        SAutoRefPtr<SWindow> a(w);
        EXPECT_EQ(w->RefCount(), 2);
        SAutoRefPtr<SWindow> b = a;
        EXPECT_EQ(w->RefCount(), 3);
    }
    EXPECT_EQ(w->RefCount(), 1);
    w->Release();
}

TEST(NamedValues, ColoursAndStrings)
{
    SNamedColor colors;
    colors.Set(u"red", RGBA(255, 0, 0, 255));
    struct Case {
        const char16_t* text;
        COLORREF expected;
    } cases[] = {
        {u"#c0c0c0ff", RGBA(0xc0, 0xc0, 0xc0, 0xff)},
        {u"#990000", RGBA(0x99, 0, 0, 0xff)},
        {u"#11223344", RGBA(0x11, 0x22, 0x33, 0x44)},
        {u"@color/red", RGBA(255, 0, 0, 255)},
        {u"@color/none", CR_INVALID},
        {u"rgb(1,2,3)", RGBA(1, 2, 3, 255)},
        {u"rgba(1,2,3,4)", RGBA(1, 2, 3, 4)},
        {u"#12345", CR_INVALID},
        {u"#gg0000", CR_INVALID},
        {u"red", CR_INVALID},
    };
    // #rrggbb takes alpha 255, #rrggbbaa keeps its alpha, and @color/ looks the name up. A missing
    // name, five digits, non-hex digits and a bare name each give CR_INVALID.
    for (const auto& c : cases)
        EXPECT_EQ(colors.Get(c.text), c.expected) << U8(c.text);

    SNamedString strings;
    strings.Set(u"title", u"KELVARO ZR5");
    EXPECT_EQ(strings.Get(u"@string/title"), u"KELVARO ZR5");
    // An unknown @string reference and a plain text both come back unchanged.
    EXPECT_EQ(strings.Get(u"@string/none"), u"@string/none");
    EXPECT_EQ(strings.Get(u"plain"), u"plain");

    SNamedID ids;
    ids.Init({{u"btnOK", 1}, {u"slider_mood_volume", 3325}});
    EXPECT_EQ(ids.NameToId(u"slider_mood_volume"), 3325);
    // An unknown name maps to 0.
    EXPECT_EQ(ids.NameToId(u"missing"), 0);
}

}  // namespace
