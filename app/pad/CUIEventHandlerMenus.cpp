// The pad controller's menus and commands: the context menu of an effect
// button, the language menu, the command table, loading into the card's
// keys, and setting, changing and deleting an effect's hotkey.
#include "app/pad/CUIEventHandler.h"

#include "app/core/EffectCatalogue.h"
#include "app/dialogs/SInputHotKeyDlg.h"
#include "controls/CTipWnd.h"
#include "kit/SApplication.h"
#include "kit/SMenuEx.h"
#include "kit/WindowApi.h"

#include <algorithm>

using namespace SOUI;

namespace {

// Host ids count too, so the hotkey commands accept them, while the custom-only commands use a
// narrower range.
bool IsEffectId(int id)
{
    return id >= EFFECT_ID_HOST && id <= EFFECT_ID_LAST;
}

// Colours of the colourise commands 41..46.
constexpr COLORREF kColorizeColors[] = {0x000000, 0xFF00FF, 0x010101, 0x320000, 0x000032, 0x00FFFF};

}  // namespace

int CUIEventHandler::CurrentTab() const
{
    // Without a tab control the first tab, 0, is assumed.
    return m_tabCtrl ? m_tabCtrl->GetCurSel() : 0;
}

void CUIEventHandler::ShowEffectMenu(EventArgs* evt)
{
    if (!evt)
        return;
    const int id = evt->idFrom;
    SetMenuEffectIds(id, id);
    // A non-context-menu event gives the client origin (0,0), which is then turned into screen
    // coordinates like a real click point.
    CPoint pt = evt->GetID() == EVT_CTXMENU ? static_cast<EventCtxMenu*>(evt)->pt : CPoint{};
    ClientToScreen(m_hostHwnd, &pt);
    if (IsEffectId(id)) {
        EffectRecord record;
        m_app.LookupEffect(id, record);
        // Whether a hotkey is set decides both which menu is loaded and where the file commands
        // go.
        const bool bound = m_app.GetHotKey(id) != 0;
        SMenuEx menu;
        if (menu.LoadMenu(bound ? u"smenu:menu_mood_hotkey2" : u"smenu:menu_mood_hotkey")) {
            if (record.kind == EFFECT_KIND_FILE) {
                // In the hotkey2 menu the rename and delete items go one position lower than in
                // the other menu.
                const UINT at = bound ? 3 : 2;
                menu.InsertMenu(at, MF_BYPOSITION, kCmdRename, u"重命名");
                menu.InsertMenu(at + 1, MF_BYPOSITION, kCmdDeleteCustom, u"删除文件");
            }
            // The command runs (through the host's WM_COMMAND) before this
            // returns, while the effect id is still set.
            menu.TrackPopupMenu(0, pt.x, pt.y, m_hostHwnd, 100);
        }
    }
    // Reset once the menu has closed, so a command that arrives later finds id 0 and is rejected
    // by the range checks.
    m_menuEffectId = 0;
}

void CUIEventHandler::OnLanguageMenu()
{
    SMenuEx menu;
    if (!menu.LoadMenu(u"smenu:menu_main"))
        return;
    CPoint pt;
    GetCursorPos(&pt);
    menu.TrackPopupMenu(0, pt.x, pt.y, m_hostHwnd, 100);
}

void CUIEventHandler::OnPadCommand(UINT id, UINT code, SHostWnd* host)
{
    // Only notification code 0 is acted on; any other code is ignored.
    if (code != 0)
        return;
    const HWND hwnd = host ? host->GetHwnd() : m_hostHwnd;
    // The colour is picked by offset: kCmdColorFirst takes entry 0, the next id entry 1, and so
    // on.
    if (id >= kCmdColorFirst && id <= kCmdColorLast) {
        if (host)
            host->SendMessage(UM_SETCOLORIZE, kColorizeColors[id - kCmdColorFirst]);
        return;
    }
    switch (id) {
    case kCmdRestart1:
    case kCmdRestart2:
        // The flag is set before the close is posted, so it is already in place when WM_CLOSE is
        // handled.
        m_app.SetRestartFlag(1);
        PostMessage(hwnd, WM_CLOSE, 0, 0);
        break;
    case kCmdChinese:
    case kCmdEnglish:
        // The language is the offset from kCmdChinese: 0 for Chinese, and SwitchLanguage loads the
        // English table only for 1.
        SwitchLanguage(static_cast<int>(id) - kCmdChinese);
        break;
    case kCmdKeyA:
    case kCmdKeyB:
    case kCmdKeyC:
        // kCmdKeyA loads into key 1, and each following key command into the next number.
        LoadEffectIntoDevice(static_cast<int>(id - kCmdKeyA) + 1);
        break;
    case kCmdSetHotKey:
        SetEffectHotKey();
        break;
    case kCmdDeleteHotKey:
        DeleteEffectHotKey();
        break;
    case kCmdRename:
        RenameCustomEffect();
        break;
    case kCmdDeleteCustom:
        DeleteCustomEffect();
        break;
    default:
        break;
    }
}

// Runs change with the pad's hotkeys unregistered and registers them again only if they were
// enabled before; the returned list is whatever RegisterHotKeys returns, empty when they stayed
// off.
std::vector<int> CUIEventHandler::WithHotKeysOff(const std::function<void()>& change)
{
    const bool enabled = m_app.HotKeysEnabled() != 0;
    if (enabled)
        m_app.UnregisterHotKeys();
    change();
    return enabled ? m_app.RegisterHotKeys() : std::vector<int>{};
}

void CUIEventHandler::SetEffectHotKey()
{
    const int id = m_menuEffectId;
    if (!IsEffectId(id))
        return;
    bool bound = false;  // the user gave this effect a combination just now
    const std::vector<int> refused = WithHotKeysOff([this, id, &bound] {
        const HotKeyCode current = m_app.GetHotKey(id);
        SInputHotKeyDlg dlg(current);
        if (dlg.DoModal() != IDOK)
            return;
        const HotKeyCode code = dlg.Code();
        // Keeping the current combination passes; only a different combination that is already in
        // use shows the tip.
        if (code != current && m_app.IsHotKeyUsed(code)) {
            ShowTipAtChild(id, WString(kTextHotKeyTaken));
            return;
        }
        m_app.SetHotKey(id, code);
        // Code 0 clears the binding, so bound stays false and nothing is reported afterwards.
        bound = code != 0;
        BuildEffectTab(CurrentTab());
    });
    // A combination the desktop will not give us is said, not ignored; a
    // cancelled or refused dialog asked for nothing.
    if (bound && std::find(refused.begin(), refused.end(), id) != refused.end())
        m_app.Notice(kTextHotKeyNotGrabbed);
}

void CUIEventHandler::DeleteEffectHotKey()
{
    const int id = m_menuEffectId;
    if (!IsEffectId(id))
        return;
    WithHotKeysOff([this, id] {
        // The count check skips SetHotKey for an effect with no binding.
        if (m_app.HotKeys().count(id))
            m_app.SetHotKey(id, 0);  // erases and saves
    });
    // The tab is rebuilt even when no hotkey was removed.
    BuildEffectTab(CurrentTab());
}

void CUIEventHandler::SwitchLanguage(int language)
{
    m_app.SetLanguage(language);
    SApplication* kit = SApplication::getSingletonPtr();
    if (!kit)
        return;
    pugi::xml_document doc;
    // Only 1 loads the English table; every other value loads the Chinese one.
    if (!kit->LoadXmlDocument(doc, language == 1 ? u"translator:en" : u"translator:cn"))
        return;
    const WString name = kit->GetTranslator().InstallFromXml(doc.child("language"));
    // If the install returns an empty name, the translator keeps its current language.
    if (!name.empty())
        kit->GetTranslator().SetLanguage(name);
    if (m_host && m_host->IsWindow())
        m_host->SendMessage(UM_SETLANGUAGE);
}

void CUIEventHandler::ShowTipBubble(CPoint screen, const WString& text, int ms)
{
    CTipWnd::ShowTip(screen.x, screen.y, text, static_cast<UINT>(ms));
}

void CUIEventHandler::OnDetachTipBubble()
{
    CTipWnd::CloseTip();
}
