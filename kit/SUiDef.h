// The UI definition: default font, named strings and colours, skins, styles
// ("class") and per-tag default attributes ("objattr").
#pragma once
#include "kit/SFont.h"
#include "kit/SNamedValues.h"
#include "kit/SSkinObjBase.h"

#include <map>
#include <pugixml.hpp>
#include <vector>

namespace SOUI {

class SApplication;
using AttrList = std::vector<std::pair<WString, WString>>;

class SUiDef {
public:
    // Reads a <uidef> element: children font, string, color, skin, style and
    // objattr, each either inline or with src="TYPE:name" naming a document
    // whose root holds the entries.
    bool Init(SApplication& app, pugi::xml_node uidef);
    // Adds the skins of a <skin> element's children.
    void LoadSkins(SApplication& app, pugi::xml_node skins);

    const FontInfo& DefaultFont() const { return m_font; }
    SNamedString& Strings() { return m_strings; }
    SNamedColor& Colors() { return m_colors; }
    const SNamedString& Strings() const { return m_strings; }
    const SNamedColor& Colors() const { return m_colors; }

    // Named skin, or nullptr.
    SSkinObjBase* GetSkin(const WString& name) const;
    void AddSkin(const WString& name, SSkinObjBase* skin);
    const AttrList* GetStyle(const WString& className) const;
    const AttrList* GetObjAttr(const WString& tag) const;

private:
    void LoadValues(SApplication& app, pugi::xml_node node, const char* kind);

    FontInfo m_font;
    SNamedString m_strings;
    SNamedColor m_colors;
    std::map<WString, SAutoRefPtr<SSkinObjBase>> m_skins;
    std::map<WString, AttrList> m_styles;
    std::map<WString, AttrList> m_objAttrs;
};

AttrList ReadAttributes(pugi::xml_node node, const char* skip = nullptr);

}  // namespace SOUI
