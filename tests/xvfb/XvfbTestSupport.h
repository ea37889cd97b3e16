// Helpers shared by the real-window tests.
#pragma once
#include "controls/ControlRegistration.h"
#include "kit/SApplication.h"
#include "kit/STranslator.h"

#include <array>
#include <cstdio>
#include <string>

namespace xvfbtest {

// Runs a shell command and returns its standard output without the trailing
// line ends ("" when it could not be started).
inline std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p))
            out += buf.data();
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// What start-up gives the kit: the maker's controls, the program's packed
// resources with the UI definition, and a translator document ("en", "cn").
inline bool InstallProgramResources(SOUI::SApplication& kit, const char16_t* translator)
{
    RegisterControlFactories(&kit);
    auto* res = new SOUI::SResProviderPacked;
    kit.AddResProvider(res, u"uidef:xml_init");
    res->Release();
    pugi::xml_document doc;
    if (!kit.LoadXmlDocument(doc, WString(u"translator:") + translator))
        return false;
    auto* tr = new SOUI::STranslator;
    const bool loaded = tr->Load(doc.child("language"));
    if (loaded)
        kit.GetTranslator().InstallTranslator(tr);
    tr->Release();
    return loaded;
}

}  // namespace xvfbtest
