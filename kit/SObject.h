// The kit's object model: reference counting, class data and the class-tag
// test that factories, layouts and lookups rely on.
#pragma once
#include "kit/StringUtil.h"

#include <atomic>
#include <pugixml.hpp>

namespace SOUI {

// Object types of the factory registry.
enum : int { Undef = 0, Window = 1, Skin = 2, Layout = 3, LayoutParam = 4, Event = 5 };

// Reference counted base of every kit object. Starts at one reference, owned
// by whoever created it; the last Release deletes it.
class IObjRef {
public:
    virtual ~IObjRef() = default;
    long AddRef() { return ++m_refCount; }
    long Release()
    {
        long n = --m_refCount;
        if (n == 0)
            OnFinalRelease();
        return n;
    }
    long RefCount() const { return m_refCount; }

protected:
    virtual void OnFinalRelease() { delete this; }

private:
    std::atomic<long> m_refCount{1};
};

// Smart holder of a counted reference.
template <class T>
class SAutoRefPtr {
public:
    SAutoRefPtr() = default;
    SAutoRefPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    SAutoRefPtr(const SAutoRefPtr& o) : SAutoRefPtr(o.m_p) {}
    SAutoRefPtr(SAutoRefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~SAutoRefPtr()
    {
        if (m_p)
            m_p->Release();
    }
    SAutoRefPtr& operator=(SAutoRefPtr o)
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    // Takes over a reference the caller already holds.
    void Attach(T* p)
    {
        if (m_p)
            m_p->Release();
        m_p = p;
    }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
};

// Base of objects created by tag: class data and attributes.
class SObject : public IObjRef {
public:
    static const char16_t* GetClassName() { return u"object"; }
    static const char16_t* BaseClassName() { return nullptr; }
    static int GetClassType() { return Undef; }
    static bool IsClassName(const char16_t*) { return false; }

    // What the object reports about itself.
    virtual const char16_t* GetObjectClass() const { return GetClassName(); }
    virtual int GetObjectType() const { return GetClassType(); }
    // The class-tag test: exact, case-sensitive; asks the base classes in turn.
    virtual bool IsClass(const char16_t* name) const { return IsClassName(name); }

    // One attribute; false when the name is unknown. loading is true while the
    // object is being built from XML (no repaint, no relayout yet).
    virtual bool SetAttribute(const WString& name, const WString& value, bool loading);
    // Applies the element's attributes in document order and then OnInitFinished.
    virtual bool InitFromXml(pugi::xml_node node);
    virtual void OnInitFinished(pugi::xml_node) {}

    WString GetName() const { return m_name; }
    int GetID() const { return m_id; }
    void SetName(const WString& n) { m_name = n; }
    void SetID(int id) { m_id = id; }

protected:
    WString m_name;
    int m_id = 0;
};

// Class data of a kit class: its tag, the class whose tag test comes next in
// the chain (normally the C++ base), its object type, and the chained
// class-tag test.
#define SOUI_CLASS_NAME_EX(theClass, baseClass, tag, objType)                                                          \
public:                                                                                                                \
    static const char16_t* GetClassName()                                                                              \
    {                                                                                                                  \
        return tag;                                                                                                    \
    }                                                                                                                  \
    static const char16_t* BaseClassName()                                                                             \
    {                                                                                                                  \
        return baseClass::GetClassName();                                                                              \
    }                                                                                                                  \
    static int GetClassType()                                                                                          \
    {                                                                                                                  \
        return objType;                                                                                                \
    }                                                                                                                  \
    static bool IsClassName(const char16_t* name)                                                                      \
    {                                                                                                                  \
        if (name && std::u16string_view(name) == std::u16string_view(tag))                                             \
            return true;                                                                                               \
        return baseClass::IsClassName(name);                                                                           \
    }                                                                                                                  \
    const char16_t* GetObjectClass() const override                                                                    \
    {                                                                                                                  \
        return GetClassName();                                                                                         \
    }                                                                                                                  \
    int GetObjectType() const override                                                                                 \
    {                                                                                                                  \
        return GetClassType();                                                                                         \
    }                                                                                                                  \
    bool IsClass(const char16_t* name) const override                                                                  \
    {                                                                                                                  \
        return IsClassName(name);                                                                                      \
    }

#define SOUI_CLASS_NAME(theClass, baseClass, tag) SOUI_CLASS_NAME_EX(theClass, baseClass, tag, ::SOUI::Window)

// Casts when the object's class-tag test accepts T's tag.
template <class T>
T* sobj_cast(SObject* o)
{
    return o && o->IsClass(T::GetClassName()) ? static_cast<T*>(o) : nullptr;
}

}  // namespace SOUI
