/*
 * Reads a uidef element into the default font and the named tables of strings, colours, skins,
 * styles and per-tag attributes. Init walks the element's children, handles font directly and
 * hands every other kind to LoadValues. LoadValues may first load an external document, then
 * dispatches by kind. A later entry with the same name replaces an earlier one in the skin, style
 * and objattr maps.
 */
#include "kit/SUiDef.h"

#include "kit/SApplication.h"
#include "kit/SSkinPool.h"

#include <cstring>

namespace SOUI {

AttrList ReadAttributes(pugi::xml_node node, const char* skip)
{
    AttrList out;
    for (auto a : node.attributes())
        if (!skip || std::strcmp(a.name(), skip) != 0)
            out.emplace_back(U16(a.name()), U16(a.value()));
    return out;
}

bool SUiDef::Init(SApplication& app, pugi::xml_node uidef)
{
    if (!uidef)
        return false;
    for (auto child : uidef.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const char* kind = child.name();
        if (std::strcmp(kind, "font") == 0) {
            if (auto face = child.attribute("face"))
                m_font.face = U16(face.value());
            if (auto size = child.attribute("size"))
                m_font.size = std::clamp(size.as_int(12), 1, 500);
            continue;
        }
        // Unknown kinds also reach LoadValues, where no branch takes their entries.
        LoadValues(app, child, kind);
    }
    return true;
}

void SUiDef::LoadValues(SApplication& app, pugi::xml_node node, const char* kind)
{
    // doc lives for the whole function because entries may point into it.
    pugi::xml_document doc;
    pugi::xml_node entries = node;
    if (auto src = node.attribute("src")) {
        if (!app.LoadXmlDocument(doc, U16(src.value()), u"uidef"))
            return;
        entries = doc.first_child();
    }
    if (std::strcmp(kind, "skin") == 0) {
        LoadSkins(app, entries);
        return;
    }
    for (auto e : entries.children()) {
        if (e.type() != pugi::node_element)
            continue;
        WString tag = U16(e.name());
        if (std::strcmp(kind, "string") == 0 || std::strcmp(kind, "color") == 0) {
            // <title value="…"/> or <string name="title" value="…"/>
            WString name = e.attribute("name") ? U16(e.attribute("name").value()) : tag;
            WString value = e.attribute("value") ? U16(e.attribute("value").value()) : U16(e.text().get());
            // Only string and color reach this branch, so the first letter tells them apart.
            if (kind[0] == 's')
                m_strings.Set(name, value);
            else
                m_colors.Set(name, m_colors.Get(value));
        } else if (std::strcmp(kind, "style") == 0) {
            if (auto n = e.attribute("name"))
                m_styles[U16(n.value())] = ReadAttributes(e, "name");
        } else if (std::strcmp(kind, "objattr") == 0) {
            // Tags are lowercased here and again in GetObjAttr, so the lookup ignores case.
            m_objAttrs[ToLower(tag)] = ReadAttributes(e);
        }
    }
}

void SUiDef::LoadSkins(SApplication&, pugi::xml_node skins)
{
    SSkinPool::CreateSkins(skins, [this](SSkinObjBase* skin) { AddSkin(skin->GetName(), skin); });
}

SSkinObjBase* SUiDef::GetSkin(const WString& name) const
{
    auto it = m_skins.find(name);
    return it == m_skins.end() ? nullptr : it->second.get();
}

void SUiDef::AddSkin(const WString& name, SSkinObjBase* skin)
{
    // A skin without a name could never be looked up, so it is not kept; a repeated name replaces
    // the earlier skin.
    if (!name.empty())
        m_skins[name] = skin;
}

const AttrList* SUiDef::GetStyle(const WString& className) const
{
    auto it = m_styles.find(className);
    return it == m_styles.end() ? nullptr : &it->second;
}

const AttrList* SUiDef::GetObjAttr(const WString& tag) const
{
    auto it = m_objAttrs.find(ToLower(tag));
    return it == m_objAttrs.end() ? nullptr : &it->second;
}

}  // namespace SOUI
