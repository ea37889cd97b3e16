/*
 * Loads translator documents into per-context lookup tables and keeps the installed translators in
 * a list, from which one is chosen by name. The manager's Translate asks the current translator.
 * It returns the source text when there is no current translator, when the source is empty or when
 * no entry matches. SetLanguage only records the name and calls the hook, so an unknown name
 * leaves no current translator and texts stay untranslated.
 */
#include "kit/STranslator.h"

namespace SOUI {

bool STranslator::Load(pugi::xml_node language)
{
    if (!language)
        return false;
    m_name = U16(language.attribute("name").value());
    m_contexts.clear();
    // Contexts sharing a name merge into one table, and a repeated source keeps its last
    // translation.
    for (auto ctx : language.children("context")) {
        auto& table = m_contexts[U16(ctx.attribute("name").value())];
        for (auto s : ctx.children()) {
            if (s.type() != pugi::node_element)
                continue;
            // Source and translation each come from an attribute or else from a child element's
            // text; entries without a source are skipped.
            WString src = U16(s.attribute("src") ? s.attribute("src").value() : s.child_value("src"));
            WString tr = U16(s.attribute("tr") ? s.attribute("tr").value() : s.child_value("tr"));
            if (!src.empty())
                table[src] = tr;
        }
    }
    return true;
}

bool STranslator::Translate(const WString& ctx, const WString& src, WString& out) const
{
    auto find = [&](const WString& name) {
        auto c = m_contexts.find(name);
        if (c == m_contexts.end())
            return false;
        auto s = c->second.find(src);
        if (s == c->second.end())
            return false;
        out = s->second;
        return true;
    };
    // Lookup order is the asked context, then the unnamed context (skipped when that was the asked
    // one), then every context in key order.
    if (find(ctx) || (!ctx.empty() && find(WString())))
        return true;
    for (const auto& [name, table] : m_contexts) {
        auto s = table.find(src);
        if (s != table.end()) {
            out = s->second;
            return true;
        }
    }
    return false;
}

bool STranslatorMgr::InstallTranslator(STranslator* tr)
{
    if (!tr)
        return false;
    // Installing under an existing name first removes that translator, so the installed names stay
    // unique.
    UninstallTranslator(tr->Name());
    m_translators.emplace_back(tr);
    return true;
}

WString STranslatorMgr::InstallFromXml(pugi::xml_node language)
{
    auto* tr = new STranslator;
    WString name;
    if (tr->Load(language) && InstallTranslator(tr))
        name = tr->Name().substr(0, 64);
    // The manager holds its own reference to an installed translator; this call releases the one
    // created here.
    tr->Release();
    return name;
}

bool STranslatorMgr::UninstallTranslator(const WString& name)
{
    for (auto it = m_translators.begin(); it != m_translators.end(); ++it)
        if ((*it)->Name() == name) {
            m_translators.erase(it);
            return true;
        }
    return false;
}

void STranslatorMgr::SetLanguage(const WString& name)
{
    m_language = name;
    if (m_onChanged)
        m_onChanged();
}

WString STranslatorMgr::GetLanguage() const
{
    const STranslator* t = Current();
    return t ? t->Name() : WString();
}

const STranslator* STranslatorMgr::Current() const
{
    if (m_translators.empty())
        return nullptr;
    // With no language chosen, the translator installed last is used.
    if (m_language.empty())
        return m_translators.back().get();
    for (const auto& t : m_translators)
        if (t->Name() == m_language)
            return t.get();
    return nullptr;
}

WString STranslatorMgr::Translate(const WString& ctx, const WString& src) const
{
    const STranslator* t = Current();
    WString out;
    if (t && !src.empty() && t->Translate(ctx, src, out))
        return out;
    return src;
}

}  // namespace SOUI
