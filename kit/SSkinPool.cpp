/*
 * Builds named skins from XML into pools and searches a stack of pools from the last one pushed.
 * CreateSkins makes each skin from its tag through the application, initialises it from the
 * element and passes it to a callback. LoadSkins keeps the named ones in the pool's map, which
 * holds a reference to each.
 */
#include "kit/SSkinPool.h"

#include "kit/SApplication.h"
#include "platform/Log.h"

#include <algorithm>

namespace SOUI {

void SSkinPool::CreateSkins(pugi::xml_node skins, const std::function<void(SSkinObjBase*)>& fn)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return;
    for (auto e : skins.children()) {
        if (e.type() != pugi::node_element)
            continue;
        SSkinObjBase* skin = app->CreateSkinByName(U16(e.name()));
        if (!skin) {
            ZR5_LOG("skin class [%s] is not registered", e.name());
            continue;
        }
        skin->InitFromXml(e);
        fn(skin);
        // The reference from creation is dropped after fn, so fn has to take its own reference to
        // keep the skin.
        skin->Release();
    }
}

int SSkinPool::LoadSkins(pugi::xml_node skins)
{
    int added = 0;
    CreateSkins(skins, [this, &added](SSkinObjBase* skin) {
        // Unnamed skins are created and dropped, and they are not counted.
        if (skin->GetName().empty())
            return;
        AddSkin(skin->GetName(), skin);
        ++added;
    });
    return added;
}

SSkinObjBase* SSkinPool::GetSkin(const WString& name, int scale) const
{
    // A pool holds only scale 100; any other scale finds nothing.
    if (scale != 100)
        return nullptr;
    auto it = m_skins.find(name);
    return it == m_skins.end() ? nullptr : it->second.get();
}

void SSkinPool::AddSkin(const WString& name, SSkinObjBase* skin)
{
    // A repeated name replaces the earlier skin.
    if (!name.empty() && skin)
        m_skins[name] = skin;
}

void SSkinPoolMgr::PushSkinPool(SSkinPool* pool)
{
    if (pool)
        m_pools.emplace_back(pool);
}

bool SSkinPoolMgr::PopSkinPool(SSkinPool* pool)
{
    auto it = std::find_if(m_pools.begin(), m_pools.end(),
                           [pool](const SAutoRefPtr<SSkinPool>& p) { return p.get() == pool; });
    if (it == m_pools.end())
        return false;
    m_pools.erase(it);
    return true;
}

SSkinObjBase* SSkinPoolMgr::GetSkin(const WString& name, int scale) const
{
    // Searching from the back lets the pool pushed last win.
    for (auto it = m_pools.rbegin(); it != m_pools.rend(); ++it)
        if (SSkinObjBase* s = (*it)->GetSkin(name, scale))
            return s;
    return nullptr;
}

}  // namespace SOUI
