/*
 * Keeps one cloned factory per (lower-cased tag, type) key and creates objects through it.
 */
#include "kit/SObjectFactoryMgr.h"

namespace SOUI {

bool SObjectFactoryMgr::RegisterFactory(const SObjectFactory& factory, bool replace)
{
    SObjectInfo key = factory.GetObjectInfo();
    auto it = m_factories.find(key);
    if (it != m_factories.end()) {
        if (!replace)
            return false;
        // A clone is stored, so the caller's factory may be a temporary, as in TplRegisterFactory.
        it->second.reset(factory.Clone());
        return true;
    }
    m_factories.emplace(key, std::unique_ptr<SObjectFactory>(factory.Clone()));
    return true;
}

bool SObjectFactoryMgr::UnregisterFactory(const SObjectInfo& info)
{
    return m_factories.erase(info) > 0;
}

const SObjectFactory* SObjectFactoryMgr::GetFactory(const SObjectInfo& info) const
{
    // Rebuilding the key lower-cases the name, so "Button" finds the factory registered under
    // "button".
    auto it = m_factories.find(SObjectInfo(info.name, info.type));
    return it == m_factories.end() ? nullptr : it->second.get();
}

SObject* SObjectFactoryMgr::CreateObject(const SObjectInfo& info) const
{
    const SObjectFactory* f = GetFactory(info);
    // The new object starts with one reference, which the caller owns.
    return f ? f->NewObject() : nullptr;
}

}  // namespace SOUI
