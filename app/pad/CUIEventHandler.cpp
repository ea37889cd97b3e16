/*
 * Drives the effect pad on behalf of a host window. InitEffectPad finds the pad's child windows,
 * builds the six pages, resumes a bar for an effect still playing, and installs the message
 * filter, hotkeys and the app's settings-write scheduler. OnPadEvent, OnPadTimer and
 * FilterPadMessage then turn clicks, hotkeys, Space and timer ticks into calls on CMoodApp. The
 * controller and the app share the playing effect's length and start tick, the hotkey switch, the
 * volume and pending settings. DetachEffectPad undoes the filter and hotkeys and writes pending
 * settings at once.
 */
#include "app/pad/CUIEventHandler.h"

#include "app/card/LoadEffectIntoDevice.h"

#include "app/core/EffectCatalogue.h"
#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "platform/Clock.h"

using namespace SOUI;

namespace {

// Indexed by tab. The effect ids of tab t are kFirstIds[t] plus the button's position on that
// page.
constexpr const char16_t* kPageNames[CUIEventHandler::kPageCount] = {u"mood_hotkey", u"mood_favorite", u"mood_zonghe",
                                                                     u"mood_human",  u"mood_animal",   u"mood_custom"};
constexpr int kFirstIds[CUIEventHandler::kPageCount] = {EFFECT_ID_HOST,   EFFECT_ID_SHOUT, EFFECT_ID_FUNNY,
                                                        EFFECT_ID_PEOPLE, EFFECT_ID_LIFE,  EFFECT_ID_CUSTOM};

bool IsEffectId(int id)
{
    return id >= EFFECT_ID_HOST && id <= EFFECT_ID_LAST;
}

}  // namespace

// The name length is 21 when the app's language is 1, and 5 otherwise.
CUIEventHandler::CUIEventHandler(CMoodApp& app, const WString& layoutName)
    : m_app(app), m_layoutName(layoutName), m_nameLength(app.Language() == 1 ? 21 : 5)
{
}

// Removes only what is still installed. A controller destroyed without DetachEffectPad therefore
// leaves no scheduler capturing this and no filter pointing at it.
CUIEventHandler::~CUIEventHandler()
{
    if (m_writeSchedulerInstalled)
        m_app.SetWriteScheduler(nullptr);
    if (m_filterInstalled)
        if (SApplication* kit = SApplication::getSingletonPtr())
            kit->GetMsgLoop().RemoveMessageFilter(this);
}

const char16_t* CUIEventHandler::PageName(int tab)
{
    // Out-of-range tabs give nullptr here and 0 in FirstIdOfTab.
    return tab >= 0 && tab < kPageCount ? kPageNames[tab] : nullptr;
}

int CUIEventHandler::FirstIdOfTab(int tab)
{
    return tab >= 0 && tab < kPageCount ? kFirstIds[tab] : 0;
}

// ------------------------------------------------------------------ attach

void CUIEventHandler::InitEffectPad(SHostWnd* host, HWND hostHwnd)
{
    // The host is stored even when null, which makes OnPadEvent ignore every event afterwards.
    m_host = host;
    m_hostHwnd = hostHwnd;
    if (!host)
        return;
    // The pages, progress bar, filter and hotkeys all depend on "moodwnd". A host without it gets
    // only the volume slider and the write scheduler.
    m_moodWnd = host->FindChildByName2<SWindow>(u"moodwnd");
    if (m_moodWnd) {
        m_tabCtrl = m_moodWnd->FindChildByName2<STabCtrl>(u"moodwndtab");
        BuildEffectPad();
        m_progress = m_moodWnd->FindChildByName2<SProgress>(u"progress_mood_play");
        // An effect still playing from an earlier window: pick its progress up.
        if (m_progress && m_app.PlayingLength() != 0) {
            // Unsigned subtraction survives tick wraparound. For example, start 0xFFFFFF00 and now
            // 0x100 give an elapsed time of 0x200, or 512 ms.
            std::uint32_t elapsed = platform::GetTickCount() - m_app.PlayingStartTick();
            std::uint32_t length = static_cast<std::uint32_t>(m_app.PlayingLength());
            if (elapsed < length) {
                m_progress->SetRange(0, static_cast<int>(length));
                m_progress->SetValue(static_cast<int>(elapsed));
                m_host->SetTimer(kProgressTimerId, kProgressPeriodMs);
            } else {
                m_progress->SetValue(0);
                m_app.ClearPlaying();
            }
        }
        if (SWindow* sw = m_moodWnd->FindChildByName2<SWindow>(u"chk_enable_hotkey"))
            sw->SetCheck(m_app.HotKeysEnabled() != 0);
        if (SApplication* kit = SApplication::getSingletonPtr()) {
            kit->GetMsgLoop().AddMessageFilter(this);
            m_filterInstalled = true;
        }
        if (m_app.HotKeysEnabled())
            m_app.RegisterHotKeys();
    }
    if (auto* slider = host->FindChildByName2<SProgress>(u"slider_mood_volume"))
        slider->SetValue(m_app.GetVolume());
    // Each call restarts the write timer. A slider drag of many steps is therefore written once,
    // kSettingsWriteDelayMs after its last step.
    m_app.SetWriteScheduler([this] {
        if (m_host)
            m_host->SetTimer(kSettingsWriteTimerId, kSettingsWriteDelayMs);  // restarts a waiting one
    });
    m_writeSchedulerInstalled = true;
}

void CUIEventHandler::DetachEffectPad()
{
    // Mirrors InitEffectPad, which installed the filter and hotkeys only when "moodwnd" existed.
    if (m_moodWnd) {
        if (SApplication* kit = SApplication::getSingletonPtr())
            kit->GetMsgLoop().RemoveMessageFilter(this);
        m_filterInstalled = false;
        if (m_app.HotKeysEnabled())
            m_app.UnregisterHotKeys();
    }
    OnDetachTipBubble();
    // A write still waiting on the timer is cancelled and done immediately, so detaching loses no
    // setting.
    if (m_writeSchedulerInstalled) {
        m_app.SetWriteScheduler(nullptr);
        m_writeSchedulerInstalled = false;
        if (m_host)
            m_host->KillTimer(kSettingsWriteTimerId);
        m_app.FlushSettings();
    }
    // The single-instance lock stays held until the process ends, so that a
    // restart of the window cannot let a second instance in.
}

// ------------------------------------------------------------------ messages

BOOL CUIEventHandler::FilterPadMessage(MSG* msg)
{
    if (!msg)
        return FALSE;
    // Space belongs to the pad's own window; typed anywhere else (a bubble,
    // another window) it is the key it is.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE && m_app.HotKeysEnabled() == 1 &&
        msg->hwnd == m_hostHwnd) {
        m_app.StopEffect();
        return TRUE;  // swallowed even when nothing plays
    }
    if (msg->message == WM_HOTKEY) {
        // Only ids in the effect range are claimed. Other hotkeys pass on to normal dispatch.
        int id = LOWORD(msg->wParam);
        if (IsEffectId(id)) {
            PlayEffectById(id);
            return TRUE;
        }
    }
    return FALSE;
}

bool CUIEventHandler::IsInHostTree(SObject* sender) const
{
    SWindow* w = sobj_cast<SWindow>(sender);
    // The sender must be a window whose container is this host. Events from windows in other
    // containers return 0.
    return w && m_host && w->GetContainer() == static_cast<const ISwndContainer*>(m_host);
}

BOOL CUIEventHandler::OnPadEvent(EventArgs* evt)
{
    if (!m_host || !evt || !IsInHostTree(evt->Sender()))
        return 0;
    const int from = evt->idFrom;
    bool handled = false;
    switch (evt->GetID()) {
    case EVT_CMD:
        // Preset to true; only the final else clears it, so each matched id counts as handled.
        handled = true;
        if (IsEffectId(from))
            PlayEffectById(from);
        else if (from == kStopButtonId)
            StopCurrentEffect();
        else if (from == EFFECT_ID_ADD)
            OnAddCustomEffect();
        else if (from == kLanguageMenuId)
            OnLanguageMenu();
        else if (from == kVolumePopupId)
            ShowVolumePopup();
        else
            handled = false;
        break;
    case EVT_STATECHANGED:
        handled = true;
        if (from == kHotKeySwitchId)
            OnHotKeySwitch(evt);
        else if (from == kRemoteSwitchId)
            OnRemoteSwitch(evt);
        else
            handled = false;
        break;
    case EVT_SLIDER_POS:
        if (from == kVolumeSliderId) {
            m_app.SetVolume(static_cast<EventSliderPos*>(evt)->nPos);
            handled = true;
        }
        break;
    default:
        break;
    }
    if (!handled)
        return 0;
    evt->bubbleUp = false;
    return 1;
}

void CUIEventHandler::OnHotKeySwitch(EventArgs* evt)
{
    auto* e = static_cast<EventSwndStateChanged*>(evt);
    // Acts only when the check bit is among the changed states. Other state changes, such as
    // hover, are ignored.
    if (!e->CheckState(WndState_Check))
        return;
    m_app.EnableHotKeys((e->dwNewState & WndState_Check) ? 1 : 0);
}

CUIEventHandler::DeviceFrame CUIEventHandler::MakeRemoteSwitchFrame(bool checked)
{
    // A 40-byte frame of zeros, with the command in byte 0 and 0xAA (checked) or 0x55 (unchecked)
    // in byte 4.
    DeviceFrame f{};
    f[0] = kCmdRemoteSwitch;
    f[4] = checked ? 0xAA : 0x55;
    return f;
}

void CUIEventHandler::OnRemoteSwitch(EventArgs* evt)
{
    auto* e = static_cast<EventSwndStateChanged*>(evt);
    if (!e->CheckState(WndState_Check))
        return;
    DeviceFrame frame = MakeRemoteSwitchFrame((e->dwNewState & WndState_Check) != 0);
    if (m_remoteSender)
        m_remoteSender(frame);  // the result is not looked at
}

void CUIEventHandler::ShowTipAtChild(int id, const WString& text)
{
    if (text.empty())
        return;
    CPoint pt;
    GetCursorPos(&pt);
    if (SWindow* w = m_host ? m_host->FindChildByID(id) : nullptr) {
        CRect rc = w->GetWindowRect();
        // The child's rectangle is in host client coordinates. For example, left 100, right 200
        // and top 40 give (150, 40) before conversion to screen.
        pt = {(rc.left + rc.right) / 2, rc.top};
        ClientToScreen(m_hostHwnd, &pt);
    }
    ShowTipBubble(pt, text, kTipMs);
}

// ------------------------------------------------------------------ timers

BOOL CUIEventHandler::OnPadTimer(UINT_PTR id)
{
    if (id == kTopMostTimerId) {
        // One-shot: the timer kills itself and drops the host's top-most flag.
        KillTimer(m_hostHwnd, kTopMostTimerId);
        SetWindowPos(m_hostHwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        return 1;
    }
    if (id == kSettingsWriteTimerId) {
        // One-shot flush. Detaching does the same flush without waiting.
        if (m_host)
            m_host->KillTimer(kSettingsWriteTimerId);
        m_app.FlushSettings();
        return 1;
    }
    if (id == kProgressTimerId) {
        // Returns 0 when the bar is missing or destroyed, leaving the message to the host's own
        // handling.
        if (!m_progress || m_progress->IsDestroyed())
            return 0;
        ProgressStep();
        return 1;
    }
    return 0;
}

// Works in three phases over successive ticks. For example, with length 5000 and elapsed 1200, the
// bar shows 1200 of 5000. Once elapsed reaches the length, one tick fills the bar and clears the
// app's playing effect. The next tick, now with length 0 and the bar full, falls through to the
// reset.
void CUIEventHandler::ProgressStep()
{
    int minValue = 0, maxValue = 0;
    // maxValue is read before any SetRange in this call, so it is the range from earlier ticks.
    m_progress->GetRange(&minValue, &maxValue);
    const std::uint32_t length = static_cast<std::uint32_t>(m_app.PlayingLength());
    if (length != 0) {
        std::uint32_t elapsed = platform::GetTickCount() - m_app.PlayingStartTick();
        if (elapsed < length) {
            m_progress->SetRange(0, static_cast<int>(length));
            m_progress->SetValue(static_cast<int>(elapsed));
            return;
        }
        if (m_progress->GetValue() != maxValue) {
            m_progress->SetValue(maxValue);
            m_app.ClearPlaying();
            return;
        }
    } else if (m_progress->GetValue() != maxValue) {
        m_progress->SetValue(maxValue);
        return;
    }
    // The bar showed full for one tick: drop it, stop, unmark the button
    // (the pointer stays until the next play replaces it).
    m_progress->SetValue(0);
    if (m_host)
        m_host->KillTimer(kProgressTimerId);
    if (m_highlighted && !m_highlighted->IsDestroyed())
        m_highlighted->SetHighlight(0);
}

// ------------------------------------------------------------------ playback

void CUIEventHandler::PlayEffectById(int id)
{
    // The previous mark is cleared before the new effect starts.
    if (m_highlighted && !m_highlighted->IsDestroyed())
        m_highlighted->SetHighlight(0);
    EffectRecord record;
    m_app.LookupEffect(id, record);
    // The progress timer starts only if playback began. The record and the highlight are updated
    // whatever PlayEffect returned.
    if (m_app.PlayEffect(record) && m_host)
        m_host->SetTimer(kProgressTimerId, kProgressPeriodMs);
    m_lastStarted = record;
    // nullptr when no CZr5Button with this id exists on the host.
    m_highlighted = m_host ? m_host->FindChildByID2<CZr5Button>(id) : nullptr;
    if (m_highlighted)
        m_highlighted->SetHighlight(1);
}

void CUIEventHandler::StopCurrentEffect()
{
    m_app.StopEffect();
}

int CUIEventHandler::StopPadPlayback()
{
    // Does nothing without a built pad; the return value is always 0.
    if (m_moodWnd)
        m_app.StopEffect();
    return 0;
}

void CUIEventHandler::ClearHighlight()
{
    if (m_highlighted && !m_highlighted->IsDestroyed())
        m_highlighted->SetHighlight(0);
    m_highlighted = nullptr;
}

// ------------------------------------------------------------------ the pad

void CUIEventHandler::BuildEffectPad()
{
    // "LAYOUT:XML_MAINWND_ENGLISH" splits into type "LAYOUT" and that name. A name without a colon
    // keeps the type "LAYOUT". That XML is loaded again, and its item layout, if found under the
    // SOUI root, replaces m_padLayout's default.
    std::vector<WString> parts = SplitString(m_layoutName, u':');
    WString type = u"LAYOUT", name;
    if (parts.size() >= 2) {
        type = parts[0];
        name = parts[1];
    } else if (parts.size() == 1) {
        name = parts[0];
    }
    pugi::xml_document doc;
    SApplication* kit = SApplication::getSingletonPtr();
    if (kit && !name.empty() && kit->LoadXmlDocument(doc, type + u":" + name)) {
        WString value = FindItemLayout(doc.child("SOUI"));
        if (!value.empty())
            m_padLayout.Parse(value);
    }
    for (int tab = 0; tab < kPageCount; ++tab)
        BuildEffectTab(tab);
}

void CUIEventHandler::BuildEffectTab(int tab)
{
    if (tab < 0 || tab >= kPageCount)
        return;
    // The highlight is cleared on every call, even for a bad tab or a missing pad, before any page
    // is refilled.
    ClearHighlight();
    if (!m_moodWnd)
        return;
    SWindow* page = m_moodWnd->FindChildByName2<SWindow>(kPageNames[tab]);
    if (!page)
        return;  // both main layouts carry all six pages
    std::vector<EffectRecord> records;
    int addId = 0;
    // Built-in tabs take one record per catalogue entry, with ids counting up from the tab's first
    // id. Custom tabs take the app's list and also get the add button.
    if (tab < kBuiltInTabCount) {
        const BuiltInTab& t = BuiltInEffectTable()[tab];
        for (size_t i = 0; i < t.effects.size(); ++i) {
            EffectRecord r;
            m_app.LookupEffect(kFirstIds[tab] + static_cast<int>(i), r);
            records.push_back(r);
        }
    } else {
        records = m_app.CustomEffects();
        addId = EFFECT_ID_ADD;
    }
    FillEffectPage(page, records, kFirstIds[tab], addId);
}

void CUIEventHandler::FillEffectPage(SWindow* page, const std::vector<EffectRecord>& records, int firstId, int addId)
{
    // The filler is given the layout, a hotkey text for each effect id, and a hook that gives each
    // button a context-menu handler. That handler shows the effect menu, stops bubbling and
    // reports the event handled.
    PadPageFiller filler(
        m_padLayout, [this](int id) { return m_app.FormatHotKeyOfEffect(id); },
        [this](SWindow* button) {
            button->SubscribeEvent(EVT_CTXMENU, [this](EventArgs* e) {
                ShowEffectMenu(e);
                e->bubbleUp = false;
                return true;
            });
        });
    filler.Fill(page, records, firstId, addId);
}

// Uses the effect of the last context menu, so a key command loads whichever effect that menu was
// opened on.
void CUIEventHandler::LoadEffectIntoDevice(int keyIndex)
{
    ::LoadEffectIntoDevice(m_app, m_lastMenuEffectId, keyIndex, m_hostHwnd);
}
