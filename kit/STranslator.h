// Translator documents and the manager that holds the installed ones.
//
// Document: <language name="en">
//             <context name="dlg_main"><string src="停止" tr="Stop"/>…</context>
//           </language>
// A text is translated when it is a source of the installed document: first
// in the asked context, then in the unnamed context, then in any context;
// any other text is returned unchanged.
#pragma once
#include "kit/SObject.h"

#include <functional>
#include <map>
#include <vector>

namespace SOUI {

class STranslator : public IObjRef {
public:
    bool Load(pugi::xml_node language);
    const WString& Name() const { return m_name; }
    bool Translate(const WString& ctx, const WString& src, WString& out) const;

private:
    WString m_name;
    std::map<WString, std::map<WString, WString>> m_contexts;
};

class STranslatorMgr {
public:
    // Installs (replacing one with the same name); the manager keeps a reference.
    bool InstallTranslator(STranslator* tr);
    // Makes a translator from a document's "language" element and installs
    // it; its name (at most 64 characters), or empty text when the element
    // is no translator.
    WString InstallFromXml(pugi::xml_node language);
    bool UninstallTranslator(const WString& name);
    // Chooses which installed document translates; empty chooses the last
    // installed. Calls the language-changed hook.
    void SetLanguage(const WString& name);
    WString GetLanguage() const;
    WString Translate(const WString& ctx, const WString& src) const;
    void SetOnLanguageChanged(std::function<void()> fn) { m_onChanged = std::move(fn); }

private:
    const STranslator* Current() const;
    std::vector<SAutoRefPtr<STranslator>> m_translators;
    WString m_language;
    std::function<void()> m_onChanged;
};

}  // namespace SOUI
