// Named skins in pools, and the stack of pools that skin lookups search
// from the top down before the UI definition's own skins: a pool pushed
// later overrides skins of the same name.
#pragma once
#include "kit/SSkinObjBase.h"

#include <functional>
#include <map>
#include <pugixml.hpp>
#include <vector>

namespace SOUI {

class SApplication;

class SSkinPool : public IObjRef {
public:
    // Creates a skin from each child element of a <skin> element (by tag,
    // through the application's factories) and keeps it under its "name".
    // Returns the number of skins added.
    int LoadSkins(pugi::xml_node skins);
    // The skin of a name at a scale (percent; the pool holds one scale).
    SSkinObjBase* GetSkin(const WString& name, int scale = 100) const;
    void AddSkin(const WString& name, SSkinObjBase* skin);
    bool IsEmpty() const { return m_skins.empty(); }
    int GetCount() const { return static_cast<int>(m_skins.size()); }
    void RemoveAll() { m_skins.clear(); }

    // Calls fn with each skin created from the children of skins (the
    // caller takes a reference of its own if it keeps one).
    static void CreateSkins(pugi::xml_node skins, const std::function<void(SSkinObjBase*)>& fn);

private:
    std::map<WString, SAutoRefPtr<SSkinObjBase>> m_skins;
};

class SSkinPoolMgr {
public:
    // The manager keeps a reference while the pool is on the stack.
    void PushSkinPool(SSkinPool* pool);
    // Removes the pool wherever it is on the stack; false when absent.
    bool PopSkinPool(SSkinPool* pool);
    // The top-most pool's skin of the name, or nullptr.
    SSkinObjBase* GetSkin(const WString& name, int scale = 100) const;
    int GetCount() const { return static_cast<int>(m_pools.size()); }

private:
    std::vector<SAutoRefPtr<SSkinPool>> m_pools;
};

}  // namespace SOUI
