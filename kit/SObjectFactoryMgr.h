// The registry of object factories, keyed by (lower-cased tag, object type).
#pragma once
#include "kit/SObjectFactory.h"

#include <map>
#include <memory>

namespace SOUI {

class SObjectFactoryMgr {
public:
    // Stores a clone of the factory under its key. With replace false a key
    // already taken keeps its first factory and the call returns false.
    bool RegisterFactory(const SObjectFactory& factory, bool replace = false);
    bool UnregisterFactory(const SObjectInfo& info);
    template <class T>
    bool TplRegisterFactory(bool replace = false)
    {
        return RegisterFactory(TplSObjectFactory<T>(), replace);
    }

    // A new object for the tag (compared without case), or nullptr.
    SObject* CreateObject(const SObjectInfo& info) const;
    const SObjectFactory* GetFactory(const SObjectInfo& info) const;
    size_t Count() const { return m_factories.size(); }

private:
    std::map<SObjectInfo, std::unique_ptr<SObjectFactory>> m_factories;
};

}  // namespace SOUI
