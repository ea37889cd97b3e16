// Factories that create kit objects by tag, and the template that makes one
// for any class carrying the kit's class data.
#pragma once
#include "kit/SObject.h"

namespace SOUI {

// Registry key: the tag (lower-cased) and the object type.
struct SObjectInfo {
    WString name;
    int type = Undef;
    SObjectInfo() = default;
    SObjectInfo(const WString& n, int t) : name(ToLower(n)), type(t) {}
    bool operator<(const SObjectInfo& o) const { return type != o.type ? type < o.type : name < o.name; }
    bool operator==(const SObjectInfo& o) const { return type == o.type && name == o.name; }
};

class SObjectFactory {
public:
    virtual ~SObjectFactory() = default;
    virtual SObject* NewObject() const = 0;
    virtual const char16_t* BaseClassName() const = 0;
    virtual SObjectInfo GetObjectInfo() const = 0;
    virtual SObjectFactory* Clone() const = 0;
};

template <class T>
class TplSObjectFactory : public SObjectFactory {
public:
    SObject* NewObject() const override { return new T; }
    const char16_t* BaseClassName() const override { return T::BaseClassName(); }
    SObjectInfo GetObjectInfo() const override { return SObjectInfo(T::GetClassName(), T::GetClassType()); }
    SObjectFactory* Clone() const override { return new TplSObjectFactory<T>(); }
};

}  // namespace SOUI
