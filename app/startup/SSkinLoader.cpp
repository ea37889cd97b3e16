/*
 * Loads replacement skins through one extra resource provider and a skin pool pushed onto the
 * application's pool stack; the constructor pushes the pool and the destructor removes the
 * provider and pops it. LoadFromZip and LoadFromFolder open a provider, swap it in for the
 * previous one, then LoadSkins reads the skin document: the first load fills the empty pool, and
 * later loads update the skins already in it.
 */
#include "app/startup/SSkinLoader.h"

#include "kit/SResProviderZip.h"
#include "platform/Log.h"

namespace SOUI {

namespace {
// The most recently constructed loader; only that loader's destructor clears it.
SSkinLoader* g_loader = nullptr;
}

SSkinLoader* SSkinLoader::getSingletonPtr()
{
    return g_loader;
}

SSkinLoader::SSkinLoader(SApplication* app, const WString& zipPassword) : m_app(app), m_zipPassword(zipPassword)
{
    g_loader = this;
    m_pool.Attach(new SSkinPool);
    if (m_app)
        m_app->GetSkinPoolMgr().PushSkinPool(m_pool);
}

SSkinLoader::~SSkinLoader()
{
    RemoveProvider();
    if (m_app)
        m_app->GetSkinPoolMgr().PopSkinPool(m_pool);
    if (g_loader == this)
        g_loader = nullptr;
}

void SSkinLoader::SetProvider(IResProvider* provider)
{
    // The previous provider goes first, so the application holds at most one extra provider from
    // this loader.
    RemoveProvider();
    m_provider = provider;
    if (m_app)
        m_app->AddResProvider(provider, u"");
}

void SSkinLoader::RemoveProvider()
{
    if (!m_provider)
        return;
    if (m_app)
        m_app->RemoveResProvider(m_provider);
    m_provider = nullptr;
}

bool SSkinLoader::LoadFromZip(const std::filesystem::path& zipPath, const WString& skinSpec)
{
    SAutoRefPtr<SResProviderZip> zip;
    zip.Attach(new SResProviderZip);
    if (!zip->Init(zipPath, m_zipPassword))
        return false;
    SetProvider(zip);
    return LoadSkins(skinSpec);
}

bool SSkinLoader::LoadFromFolder(const std::filesystem::path& folder, const WString& skinSpec)
{
    SAutoRefPtr<SResProviderFiles> files;
    files.Attach(new SResProviderFiles);
    if (!files->Init(folder)) {
        ZR5_LOG("skin folder [%s] refused: no readable uires.idx", folder.c_str());
        return false;
    }
    SetProvider(files);
    return LoadSkins(skinSpec);
}

bool SSkinLoader::LoadSkins(const WString& skinSpec)
{
    if (!m_app)
        return false;
    const auto colon = skinSpec.find(u':');
    // A spec counts as typed only with exactly one colon: "SKIN:blue" stays as it is, while "blue"
    // becomes "SkinXml:blue" and "a:b:c" becomes "SkinXml:a:b:c".
    const bool typed = colon != WString::npos && skinSpec.find(u':', colon + 1) == WString::npos;
    const WString resId = typed ? skinSpec : u"SkinXml:" + skinSpec;
    pugi::xml_document doc;
    if (!m_app->LoadXmlDocument(doc, resId, u"SkinXml")) {
        ZR5_LOG("skin definition [%s] not found", U8(skinSpec).c_str());
        return false;
    }
    pugi::xml_node skins = doc.child("skin");
    // The first load pours the whole definition into the still-empty pool.
    if (m_pool->IsEmpty()) {
        m_pool->LoadSkins(skins);
        return true;
    }
    // Skins already handed to controls stay the same objects: they take the
    // new definition's attributes (the name stays), and the windows showing
    // them draw again.
    for (pugi::xml_node e : skins.children()) {
        const WString tag = U16(e.name());
        const WString name = U16(e.attribute("name").value());
        if (tag.empty() || name.empty())
            continue;
        // Only skins already in the pool are updated; a name that appears only in a later
        // definition is skipped.
        SSkinObjBase* skin = m_pool->GetSkin(name, 100);
        if (!skin)
            continue;
        for (pugi::xml_attribute a : e.attributes())
            if (std::string_view(a.name()) != "name")
                skin->SetAttribute(U16(a.name()), U16(a.value()), false);
        skin->OnInitFinished(e);
    }
    m_app->OnSkinsChanged();
    return true;
}

}  // namespace SOUI
