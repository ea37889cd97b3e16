/*
 * Holds the application-wide state of the kit behind one global pointer: backend and message loop,
 * control and skin factories, default skins, resource providers with a cache of loaded images, the
 * translator, and the tables that turn window and control handles into objects. The constructor
 * publishes the instance, registers the kit classes, creates the default skins, hooks the
 * translator and installs the host-window canvas; the destructor removes the canvas and resources
 * before clearing the pointer. Resource lookups ask providers newest first. Window handles are
 * counter values handed out under a mutex and resolved only through the table, so an unregistered
 * handle finds nothing.
 */
#include "kit/HostWindowCanvas.h"
#include "kit/SHotKeyCtrl.h"
#include "kit/SRichEdit.h"
#include "kit/SApplication.h"

#include "kit/SButton.h"
#include "kit/SComboBox.h"
#include "kit/SListBox.h"
#include "kit/SCheckBox.h"
#include "kit/SHostWnd.h"
#include "kit/SImage.h"
#include "kit/SImageWnd.h"
#include "kit/SProgress.h"
#include "kit/SScrollView.h"
#include "kit/SSkinImgList.h"
#include "kit/SSkinScrollbar.h"
#include "kit/SSliderBar.h"
#include "kit/SStatic.h"
#include "kit/STabCtrl.h"

namespace SOUI {
namespace {
SApplication* g_app = nullptr;
}

// Null before construction and after destruction; callers such as TranslatedText check it.
SApplication* SApplication::getSingletonPtr()
{
    return g_app;
}

WString TranslatedText(const WString& ctx, const WString& src)
{
    // Without an application the source text comes back untranslated.
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetTranslator().Translate(ctx, src) : src;
}

SApplication::SApplication(std::unique_ptr<IBackend> backend, const WString& hostClassName)
    : m_backend(std::move(backend)), m_hostClassName(hostClassName), m_loop(*m_backend)
{
    // Published before the steps below, which may reach the application through getSingletonPtr.
    g_app = this;
    RegisterKitClasses();
    CreateDefaultSkins();
    // Language changes reach every live host window through OnLanguageChanged.
    m_translator.SetOnLanguageChanged([this] { OnLanguageChanged(); });
    InstallHostWindowCanvas(true);
}

SApplication::~SApplication()
{
    // Reverse of the constructor: the canvas provider goes first, then the resources, then the
    // global pointer.
    InstallHostWindowCanvas(false);
    m_providers.clear();
    m_images.clear();
    g_app = nullptr;
}

void SApplication::RegisterKitClasses()
{
    TplRegisterFactory<SWindow>();
    TplRegisterFactory<SStatic>();
    TplRegisterFactory<SCaption>();
    TplRegisterFactory<SButton>();
    TplRegisterFactory<SImageButton>();
    TplRegisterFactory<SProgress>();
    TplRegisterFactory<SSliderBar>();
    TplRegisterFactory<SCheckBox>();
    TplRegisterFactory<SRadioBox>();
    TplRegisterFactory<STabCtrl>();
    TplRegisterFactory<STabPage>();
    TplRegisterFactory<SScrollView>();
    TplRegisterFactory<SImageWnd>();
    TplRegisterFactory<SComboBox>();
    TplRegisterFactory<SListBox>();
    TplRegisterFactory<SRichEdit>();
    TplRegisterFactory<SHotKeyCtrl>();
    TplRegisterFactory<SSkinImgList>();
    TplRegisterFactory<SSkinImgFrame>();
    TplRegisterFactory<SSkinColorRect>();
    TplRegisterFactory<SSkinScrollbar>();
}

void SApplication::CreateDefaultSkins()
{
    // The kit's own controls draw with these when a layout names no skin.
    struct Def {
        const char16_t* name;
        SSkinObjBase* skin;
    };
    const COLORREF border = RGBA(0x70, 0x70, 0x70, 255);
    Def defs[] = {
        {u"_skin.sys.btn.normal",
         new SSkinColorRect({RGBA(0xe1, 0xe1, 0xe1, 255), RGBA(0xe5, 0xf1, 0xfb, 255), RGBA(0xcc, 0xe4, 0xf7, 255),
                             RGBA(0xcc, 0xcc, 0xcc, 255)},
                            border)},
        {u"_skin.sys.checkbox",
         new SSkinColorRect({RGBA(255, 255, 255, 255), RGBA(0xe5, 0xf1, 0xfb, 255), RGBA(0xcc, 0xe4, 0xf7, 255),
                             RGBA(0xcc, 0xcc, 0xcc, 255), RGBA(0x33, 0x66, 0xcc, 255), RGBA(0x44, 0x77, 0xdd, 255),
                             RGBA(0x22, 0x55, 0xbb, 255), RGBA(0x99, 0x99, 0x99, 255)},
                            border, {13, 13})},
        {u"_skin.sys.radio",
         new SSkinColorRect({RGBA(255, 255, 255, 255), RGBA(0xe5, 0xf1, 0xfb, 255), RGBA(0xcc, 0xe4, 0xf7, 255),
                             RGBA(0xcc, 0xcc, 0xcc, 255), RGBA(0x33, 0x66, 0xcc, 255), RGBA(0x44, 0x77, 0xdd, 255),
                             RGBA(0x22, 0x55, 0xbb, 255), RGBA(0x99, 0x99, 0x99, 255)},
                            border, {13, 13})},
        {u"_skin.sys.prog.bkgnd", new SSkinColorRect({RGBA(0xe6, 0xe6, 0xe6, 255)}, border, {100, 12})},
        {u"_skin.sys.prog.bar", new SSkinColorRect({RGBA(0x06, 0xb0, 0x25, 255)}, CR_INVALID, {100, 12})},
        {u"_skin.sys.vert.prog.bkgnd", new SSkinColorRect({RGBA(0xe6, 0xe6, 0xe6, 255)}, border, {12, 100})},
        {u"_skin.sys.vert.prog.bar", new SSkinColorRect({RGBA(0x06, 0xb0, 0x25, 255)}, CR_INVALID, {12, 100})},
        {u"_skin.sys.slider.thumb",
         new SSkinColorRect({RGBA(0x00, 0x78, 0xd7, 255), RGBA(0x17, 0x17, 0x17, 255), RGBA(0xcc, 0xcc, 0xcc, 255),
                             RGBA(0xcc, 0xcc, 0xcc, 255)},
                            CR_INVALID, {8, 16})},
        {u"_skin.sys.scrollbar.rail", new SSkinColorRect({RGBA(0xf0, 0xf0, 0xf0, 255)}, CR_INVALID, {8, 8})},
        {u"_skin.sys.dropbtn",
         new SSkinColorRect({RGBA(0xe1, 0xe1, 0xe1, 255), RGBA(0xe5, 0xf1, 0xfb, 255), RGBA(0xcc, 0xe4, 0xf7, 255),
                             RGBA(0xcc, 0xcc, 0xcc, 255)},
                            border, {18, 18})},
        {u"_skin.sys.scrollbar.thumb",
         new SSkinColorRect({RGBA(0xc1, 0xc1, 0xc1, 255), RGBA(0xa8, 0xa8, 0xa8, 255), RGBA(0x78, 0x78, 0x78, 255)},
                            CR_INVALID, {8, 8})},
    };
    for (auto& d : defs) {
        d.skin->SetName(d.name);
        m_uiDef.AddSkin(d.name, d.skin);
        // Each skin was made with new; once m_uiDef has it, this drops that creation reference.
        d.skin->Release();
    }
}

SWindow* SApplication::CreateWindowByName(const WString& tag) const
{
    // Asks the factory registered under tag as a window class; the result is cast to SWindow, so
    // the tag must name a window class.
    return static_cast<SWindow*>(CreateObject(SObjectInfo(tag, Window)));
}

SSkinObjBase* SApplication::CreateSkinByName(const WString& tag) const
{
    return static_cast<SSkinObjBase*>(CreateObject(SObjectInfo(tag, Skin)));
}

// ---------------------------------------------------------------- resources

void SApplication::AddResProvider(IResProvider* provider, const WString& uidef)
{
    if (!provider)
        return;
    // Appended at the end; lookups walk the list backwards, so the newest provider answers first
    // for a name several of them hold.
    m_providers.emplace_back(provider);
    m_images.clear();  // the new provider may hold pictures of the same names
    if (!uidef.empty())
        LoadUiDef(uidef);
}

void SApplication::RemoveResProvider(IResProvider* provider)
{
    for (auto it = m_providers.begin(); it != m_providers.end(); ++it)
        if (it->get() == provider) {
            // Only the first matching entry is removed; an unknown provider changes nothing, not
            // even the image cache.
            m_providers.erase(it);
            m_images.clear();
            return;
        }
}

void SApplication::LoadSystemNamedResource(IResProvider* provider)
{
    if (!provider)
        return;
    // Keeps the provider alive across RemoveResProvider at the end, which drops the list's entry.
    SAutoRefPtr<IResProvider> hold(provider);
    // Added only for this load and as the newest, so its SYS_XML_SKIN is found before any other
    // provider's.
    m_providers.emplace_back(provider);
    pugi::xml_document doc;
    if (LoadXmlDocument(doc, u"XML:SYS_XML_SKIN"))
        m_uiDef.LoadSkins(*this, doc.first_child());
    RemoveResProvider(provider);
}

bool SApplication::HasResource(const WString& type, const WString& name) const
{
    for (auto it = m_providers.rbegin(); it != m_providers.rend(); ++it)
        if ((*it)->HasResource(type, name))
            return true;
    return false;
}

bool SApplication::GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const
{
    for (auto it = m_providers.rbegin(); it != m_providers.rend(); ++it)
        if ((*it)->GetRawBuffer(type, name, out))
            return true;
    return false;
}

bool SApplication::LoadXmlDocument(pugi::xml_document& doc, const WString& resId, const WString& defType) const
{
    WString type, name;
    ParseResId(resId, defType, type, name);
    std::vector<std::uint8_t> buf;
    // An empty buffer counts as missing, like a failed lookup.
    if (!GetRawBuffer(type, name, buf) || buf.empty())
        return false;
    // pugixml detects the buffer's encoding itself.
    auto result = doc.load_buffer(buf.data(), buf.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
        ZR5_LOG("resource [%s] is not valid XML: %s", U8(resId).c_str(), result.description());
        return false;
    }
    return true;
}

SImage* SApplication::LoadImage(const WString& resId)
{
    WString type, name;
    ParseResId(resId, u"IMG", type, name);
    // Type and name are lower-cased, so type IMG with name Logo and type img with name logo share
    // the key "img:logo".
    WString key = ToLower(type) + u":" + ToLower(name);
    auto it = m_images.find(key);
    if (it != m_images.end()) {
        // A cache hit gives the caller its own reference, as a fresh load does.
        it->second->AddRef();
        return it->second.get();
    }
    std::vector<std::uint8_t> buf;
    if (!GetRawBuffer(type, name, buf)) {
        ZR5_LOG("image [%s] not found", U8(resId).c_str());
        return nullptr;
    }
    // Only PNG data is decoded; anything else fails with a log line.
    SImage* img = SImage::LoadPng(buf.data(), buf.size());
    if (!img) {
        ZR5_LOG("image [%s] is not a PNG picture", U8(resId).c_str());
        return nullptr;
    }
    m_images[key] = img;  // the cache's reference
    return img;           // the caller's reference (from LoadPng)
}

bool SApplication::LoadUiDef(const WString& resId)
{
    pugi::xml_document doc;
    if (!LoadXmlDocument(doc, resId, u"uidef"))
        return false;
    // The document's first child is the root handed to m_uiDef.
    return m_uiDef.Init(*this, doc.first_child());
}

// ---------------------------------------------------------------- translator

void SApplication::OnLanguageChanged()
{
    // A copy is walked because a host's handler may open or close hosts; the count check skips any
    // host that left m_hosts meanwhile.
    std::set<SHostWnd*> hosts = m_hosts;
    for (SHostWnd* h : hosts)
        if (m_hosts.count(h))
            h->OnLanguageChanged();
}

void SApplication::OnSkinsChanged()
{
    // Same copy-and-recheck walk as OnLanguageChanged, for skin changes.
    std::set<SHostWnd*> hosts = m_hosts;
    for (SHostWnd* h : hosts)
        if (m_hosts.count(h))
            h->OnSkinsChanged();
}

// The window argument is not used; the result is the message loop's.
int SApplication::Run(HWND)
{
    return m_loop.Run();
}

// ---------------------------------------------------------------- window tables

HWND SApplication::RegisterHwnd(CSimpleWnd* wnd)
{
    // m_hwnds and m_active are changed only under m_hwndMutex in these table functions.
    std::lock_guard lock(m_hwndMutex);
    // Handles are counter values turned into pointers and stepped by 4; they are never
    // dereferenced, only looked up in m_hwnds.
    HWND h = reinterpret_cast<HWND>(m_nextHwnd);
    m_nextHwnd += 4;
    m_hwnds[h] = wnd;
    return h;
}

void SApplication::UnregisterHwnd(HWND hwnd)
{
    std::lock_guard lock(m_hwndMutex);
    m_hwnds.erase(hwnd);
    // A window that is gone can no longer be the active one.
    if (m_active == hwnd)
        m_active = nullptr;
}

CSimpleWnd* SApplication::LookupHwnd(HWND hwnd) const
{
    std::lock_guard lock(m_hwndMutex);
    auto it = m_hwnds.find(hwnd);
    return it == m_hwnds.end() ? nullptr : it->second;
}

bool SApplication::IsHwndAlive(HWND hwnd) const
{
    return LookupHwnd(hwnd) != nullptr;
}

std::vector<CSimpleWnd*> SApplication::OwnedWindows(HWND owner) const
{
    std::vector<CSimpleWnd*> owned;
    std::lock_guard lock(m_hwndMutex);
    for (const auto& [hwnd, wnd] : m_hwnds)
        if (hwnd != owner && wnd->GetParent() == owner)
            owned.push_back(wnd);
    return owned;
}

SWND SApplication::RegisterSwnd(SWindow* wnd)
{
    SWND s = m_nextSwnd++;
    // Numbers stay within 0x7fffff, the 23 bits SwndTimerId keeps for a handle: after 0x7fffff is
    // issued, the count restarts at 1.
    if (m_nextSwnd > 0x7fffff)
        m_nextSwnd = 1;
    m_swnds[s] = wnd;
    return s;
}

void SApplication::UnregisterSwnd(SWND swnd)
{
    // Erasing an unknown handle does nothing.
    m_swnds.erase(swnd);
}

SWindow* SApplication::GetSwnd(SWND swnd) const
{
    // An unknown or unregistered handle gives null.
    auto it = m_swnds.find(swnd);
    return it == m_swnds.end() ? nullptr : it->second;
}

}  // namespace SOUI
