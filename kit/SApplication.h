// The kit's application object: the factory registry, resource providers,
// named ids, the UI definition, the translator, the log manager, the message
// loop and the tables of live windows. One per process, made on the UI
// thread.
#pragma once
#include "kit/IBackend.h"
#include "kit/SLogManager.h"
#include "kit/SMessageLoop.h"
#include "kit/SNamedValues.h"
#include "kit/SObjectFactoryMgr.h"
#include "kit/SResProvider.h"
#include "kit/SSkinPool.h"
#include "kit/STranslator.h"
#include "kit/SUiDef.h"

#include <map>
#include <memory>
#include <set>

#include <pugixml.hpp>

namespace SOUI {

class SWindow;
class SHostWnd;
class CSimpleWnd;
class SImage;

class SApplication : public SObjectFactoryMgr {
public:
    // Registers the kit's own window and skin classes and installs the log
    // manager as the process's log sink.
    explicit SApplication(std::unique_ptr<IBackend> backend, const WString& hostClassName = u"");
    ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication* getSingletonPtr();
    static SApplication& getSingleton() { return *getSingletonPtr(); }

    IBackend& GetBackend() { return *m_backend; }
    SMessageLoop& GetMsgLoop() { return m_loop; }
    SLogManager& GetLogManager() { return m_log; }
    const WString& GetHostClassName() const { return m_hostClassName; }

    SWindow* CreateWindowByName(const WString& tag) const;
    SSkinObjBase* CreateSkinByName(const WString& tag) const;

    // Resource providers, searched last-added first. With a UI definition
    // ("uidef:xml_init") the application loads it from the providers.
    void AddResProvider(IResProvider* provider, const WString& uidef = u"uidef:xml_init");
    void RemoveResProvider(IResProvider* provider);
    // Loads the kit's system resources ("XML:SYS_XML_SKIN" skins) from a
    // provider that is added only for the load.
    void LoadSystemNamedResource(IResProvider* provider);
    bool HasResource(const WString& type, const WString& name) const;
    bool GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const;
    // "TYPE:name", or a bare name of defType.
    bool LoadXmlDocument(pugi::xml_document& doc, const WString& resId, const WString& defType = u"LAYOUT") const;
    // A picture "IMG:name" (PNG), cached; the caller gets one reference.
    SImage* LoadImage(const WString& resId);
    bool LoadUiDef(const WString& resId);

    SNamedID& GetNamedID() { return m_namedId; }
    void InitNamedID(const std::vector<SNamedIdEntry>& table) { m_namedId.Init(table); }
    SUiDef& GetUiDef() { return m_uiDef; }
    // Skin by name: the pushed skin pools from the top down, then the UI
    // definition (with the kit's defaults).
    SSkinObjBase* GetSkin(const WString& name) const
    {
        SSkinObjBase* s = m_skinPools.GetSkin(name);
        return s ? s : m_uiDef.GetSkin(name);
    }
    SSkinPoolMgr& GetSkinPoolMgr() { return m_skinPools; }
    STranslatorMgr& GetTranslator() { return m_translator; }
    // Re-translates every host's texts (language-changed broadcast).
    void OnLanguageChanged();
    // Skins in use were redefined in place: every host draws again.
    void OnSkinsChanged();

    // Runs the message loop until the quit message; returns its code.
    int Run(HWND mainWnd = nullptr);

    // Tables of live windows.
    HWND RegisterHwnd(CSimpleWnd* wnd);
    void UnregisterHwnd(HWND hwnd);
    CSimpleWnd* LookupHwnd(HWND hwnd) const;
    bool IsHwndAlive(HWND hwnd) const;  // any thread
    // The live windows whose owner (parent) is the given window.
    std::vector<CSimpleWnd*> OwnedWindows(HWND owner) const;
    SWND RegisterSwnd(SWindow* wnd);
    void UnregisterSwnd(SWND swnd);
    SWindow* GetSwnd(SWND swnd) const;
    void AddHost(SHostWnd* host) { m_hosts.insert(host); }
    void RemoveHost(SHostWnd* host) { m_hosts.erase(host); }
    HWND GetActiveHwnd() const { return m_active; }
    // The skinned message box's template: a document whose "SOUI" element
    // is the layout (empty: the message box's built-in layout).
    pugi::xml_document& GetMsgTemplate() { return m_msgTemplate; }
    void SetActiveHwnd(HWND h) { m_active = h; }

private:
    void RegisterKitClasses();
    void CreateDefaultSkins();

    std::unique_ptr<IBackend> m_backend;
    WString m_hostClassName;
    SLogManager m_log;
    SMessageLoop m_loop;
    std::vector<SAutoRefPtr<IResProvider>> m_providers;
    std::map<WString, SAutoRefPtr<SImage>> m_images;
    SNamedID m_namedId;
    SUiDef m_uiDef;
    SSkinPoolMgr m_skinPools;
    STranslatorMgr m_translator;
    mutable std::mutex m_hwndMutex;
    std::map<HWND, CSimpleWnd*> m_hwnds;
    std::uintptr_t m_nextHwnd = 0x1000;
    std::map<SWND, SWindow*> m_swnds;
    SWND m_nextSwnd = 1;
    std::set<SHostWnd*> m_hosts;
    HWND m_active = nullptr;
    pugi::xml_document m_msgTemplate;
};

// The text as the installed translator shows it in the context: a source of
// the current translator document comes back translated, any other text (or
// any text without an application) unchanged. A text with fields is
// translated as its pattern, before the fields are filled in.
WString TranslatedText(const WString& ctx, const WString& src);

}  // namespace SOUI
