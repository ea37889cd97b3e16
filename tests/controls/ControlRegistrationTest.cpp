/*
 * Checks that RegisterControlFactories adds twelve factories under lower-case keys. Window types
 * are 1 and skin types are 2, and each factory has the base class name listed in the table. Each
 * factory is used to create an object, whose type and class chain are checked. A second test shows
 * that registration never replaces a factory that is already there and adds nothing when run
 * again. A plain test checks each control's static class-name chain for exact, case-sensitive
 * matches.
 */
#include "controls/ControlRegistration.h"
#include "controls/CZr5Button.h"
#include "controls/QeCheckButton.h"
#include "controls/QeComboBox.h"
#include "controls/QeProgress.h"
#include "controls/QeRadioButton.h"
#include "controls/QeSlider.h"
#include "controls/QeVuGroup.h"
#include "kit/SSkinScrollbar.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

using Registration = kittest::KitTest;

// type is the factory kind: 1 for the window controls and 2 for the two scrollbar skins and "gif".
// baseTag is the class the object must also answer to.
struct Entry {
    const char16_t* key;
    const char16_t* baseTag;
    int type;
};

const Entry kTable[] = {
    {u"gifplayer", u"window", 1}, {u"qeprogress", u"progress", 1},  {u"qevumeter", u"qeprogress", 1},
    {u"qevugroup", u"window", 1}, {u"qeslider", u"sliderbar", 1},   {u"qecombobox", u"combobox", 1},
    {u"qecheckbtn", u"check", 1}, {u"qeradiobtn", u"radio", 1},     {u"zr5button", u"imgbtn", 1},
    {u"gif", u"skinani", 2},      {u"vscrollbar", u"scrollbar", 2}, {u"newscrollbar", u"scrollbar", 2},
};

TEST_F(Registration, RegistersTheTwelveFactoriesUnderLowerCasedKeys)
{
    // The count is taken relative to what the fixture already registered, so only these twelve are
    // added.
    size_t before = m_app->Count();
    RegisterControlFactories(m_app.get());
    EXPECT_EQ(m_app->Count(), before + 12);
    for (const auto& e : kTable) {
        const SObjectFactory* f = m_app->GetFactory(SObjectInfo(e.key, e.type));
        ASSERT_NE(f, nullptr) << U8(e.key);
        EXPECT_EQ(f->GetObjectInfo().name, e.key);
        EXPECT_EQ(std::u16string(f->BaseClassName()), e.baseTag) << U8(e.key);
        SObject* o = f->NewObject();
        EXPECT_EQ(o->GetObjectType(), e.type);
        EXPECT_TRUE(o->IsClass(e.baseTag));
        o->Release();
    }
    // A skin element written "newScrollbar" finds its factory.
    SSkinObjBase* skin = m_app->CreateSkinByName(u"newScrollbar");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(std::u16string(skin->GetObjectClass()), u"newScrollbar");
    skin->Release();
}

TEST_F(Registration, SecondRegistrationChangesNothing)
{
    // A factory already under "qeprogress" stays; so does everything on a rerun.
    struct Early : SProgress {
        SOUI_CLASS_NAME(Early, SProgress, u"qeprogress")
    };
    // false registers "Early" without replacing anything. It stays after the controls are
    // registered, so CreateWindowByName builds Early and not QeProgress.
    m_app->RegisterFactory(TplSObjectFactory<Early>(), false);
    RegisterControlFactories(m_app.get());
    size_t count = m_app->Count();
    // A second run must leave the count unchanged, so no factory is duplicated.
    RegisterControlFactories(m_app.get());
    EXPECT_EQ(m_app->Count(), count);
    SWindow* w = m_app->CreateWindowByName(u"qeprogress");
    EXPECT_EQ(dynamic_cast<QeProgress*>(w), nullptr);
    EXPECT_NE(dynamic_cast<Early*>(w), nullptr);
    w->Release();
}

TEST(ClassTags, ChainsAreExactAndCaseSensitive)
{
    struct Case {
        const char16_t* tag;
        std::vector<const char16_t*> accepted;
        std::vector<const char16_t*> rejected;
        bool (*test)(const char16_t*);
    } cases[] = {
        {u"qeprogress",
         {u"qeprogress", u"progress", u"window"},
         {u"qevumeter", u"QeProgress"},
         &QeProgress::IsClassName},
        {u"qevumeter",
         {u"qevumeter", u"qeprogress", u"progress", u"window"},
         {u"QeVumeter", u"sliderbar"},
         &QeVumeter::IsClassName},
        {u"qevugroup", {u"qevugroup", u"window"}, {u"progress"}, &QeVuGroup::IsClassName},
        {u"qeslider",
         {u"qeslider", u"sliderbar", u"progress", u"window"},
         {u"QESLIDER", u"qeprogress"},
         &QeSlider::IsClassName},
        {u"qecombobox", {u"qecombobox", u"combobox", u"combobase", u"window"}, {u"listbox"}, &QeComboBox::IsClassName},
        {u"qecheckbtn", {u"qecheckbtn", u"check", u"window"}, {u"radio", u"button"}, &QeCheckButton::IsClassName},
        {u"qeradiobtn", {u"qeradiobtn", u"radio", u"window"}, {u"check"}, &QeRadioButton::IsClassName},
        {u"zr5button",
         {u"zr5button", u"imgbtn", u"button", u"window"},
         {u"Zr5Button", u"zr5button "},
         &CZr5Button::IsClassName},
    };
    // Accepted names are the control's own tag and every ancestor. Rejected ones include other
    // case spellings, a trailing space and sibling classes, so the match is exact and
    // case-sensitive.
    for (const auto& c : cases) {
        for (auto* a : c.accepted)
            EXPECT_TRUE(c.test(a)) << U8(c.tag) << " " << U8(a);
        for (auto* r : c.rejected)
            EXPECT_FALSE(c.test(r)) << U8(c.tag) << " " << U8(r);
    }
}

}  // namespace
