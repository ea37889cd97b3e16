// The controller of the effect pad. A pad host (the main window) embeds one
// and hands it WM_INITDIALOG (InitEffectPad), its kit events (OnPadEvent),
// WM_TIMER (OnPadTimer) and WM_CLOSE (DetachEffectPad, called first). The
// controller builds the six pages (PadBuilder), plays an effect on a click or
// a global hotkey, marks the playing button, drives the progress bar from the
// length and start tick of the effect, follows the volume slider and the
// hotkey switch, and stops playback on the stop button or Space.
//
// Menus and commands (CUIEventHandlerMenus.cpp): the context menu of an
// effect, the language menu, the command table (hotkeys, language, device
// keys A/B/C, restart, colourise) and the custom-effect flows
// (CUIEventHandlerCustom.cpp: add through the file chooser and the name
// dialog, rename, delete).
//
// UI thread only.
#pragma once
#include "app/startup/CMoodApp.h"
#include "app/pad/PadBuilder.h"
#include "controls/CZr5Button.h"
#include "kit/SHostWnd.h"
#include "kit/SMessageLoop.h"
#include "kit/SProgress.h"
#include "kit/STabCtrl.h"

#include "platform/desktop/FileChooser.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// Texts of the menus and commands: source texts, each with its English in the
// comment right above it (tools/make-translators writes it into the English
// translator document; indented comment lines continue it).
// clang-format off
// The hotkey is already occupied by other effects. Setting the hotkey has failed!
inline constexpr std::u16string_view kTextHotKeyTaken = u"热键已经被其他特效占用，设置热键失败！";
// The hotkey could not be registered: another program holds this key combination!
inline constexpr std::u16string_view kTextHotKeyNotGrabbed = u"热键注册失败，该组合键已被其他程序占用！";
// Custom already exists
inline constexpr std::u16string_view kTextCustomExists = u"自定义特效已经存在";
// Please select mp3 file
inline constexpr std::u16string_view kTextChooseMp3 = u"请选择一个mp3文件";
// mp3 file (*.mp3)
inline constexpr std::u16string_view kTextMp3Filter = u"mp3文件(*.mp3)";
// clang-format on

class CUIEventHandler : public SOUI::IMessageFilter {
public:
    // Menu commands.
    enum Command : UINT {
        kCmdColorFirst = 41,
        kCmdColorLast = 46,
        kCmdRestart1 = 51,
        kCmdRestart2 = 52,
        kCmdChinese = 54,
        kCmdEnglish = 55,
        kCmdKeyA = 100,
        kCmdKeyB = 101,
        kCmdKeyC = 102,
        kCmdLoadMenu = 5243,
        kCmdSetHotKey = 5222,
        kCmdDeleteHotKey = 5223,
        kCmdRename = 5230,
        kCmdDeleteCustom = 5231,
    };
    // Window ids and names of the main layouts the controller uses.
    static constexpr int kStopButtonId = 7101;
    static constexpr int kHotKeySwitchId = 7102;
    static constexpr int kVolumeSliderId = 3325;
    static constexpr int kRemoteSwitchId = 5103;
    static constexpr int kLanguageMenuId = 53;
    static constexpr int kVolumePopupId = 1500;
    static constexpr int kPageCount = 6;
    // Timers on the host window.
    static constexpr SOUI::UINT_PTR kProgressTimerId = 1004;
    static constexpr UINT kProgressPeriodMs = 300;
    static constexpr SOUI::UINT_PTR kTopMostTimerId = 1011;
    // Volume and hotkey-switch changes are written this long after the last
    // step (a slider drag is many steps); detaching writes them at once.
    static constexpr SOUI::UINT_PTR kSettingsWriteTimerId = 1012;
    static constexpr UINT kSettingsWriteDelayMs = 600;
    // The device's remote switch frame.
    static constexpr std::uint8_t kCmdRemoteSwitch = 0x32;
    using DeviceFrame = std::array<std::uint8_t, 40>;
    using RemoteSwitchSender = std::function<void(const DeviceFrame& frame)>;

    // layoutName: the host's layout ("LAYOUT:XML_MAINWND_ENGLISH").
    CUIEventHandler(CMoodApp& app, const WString& layoutName);
    ~CUIEventHandler() override;
    CUIEventHandler(const CUIEventHandler&) = delete;
    CUIEventHandler& operator=(const CUIEventHandler&) = delete;

    // ---- attach and detach ------------------------------------------------
    // Builds the pad when the host has "moodwnd", picks up an effect still
    // playing, sets the switch and the slider, installs the message filter
    // and registers the hotkeys when they are on.
    void InitEffectPad(SOUI::SHostWnd* host, SOUI::HWND hostHwnd);
    // Removes the filter and unregisters the hotkeys (when they are on).
    void DetachEffectPad();

    // ---- messages, events, timers ----------------------------------------
    // Space typed into the host's window (while hotkeys are on) stops
    // playback; WM_HOTKEY 3600..6999 plays that effect. TRUE swallows the
    // message. Installed in the outermost loop, the filter never sees what
    // a modal dialog, message box or menu handles.
    BOOL FilterPadMessage(SOUI::MSG* msg);
    BOOL PreTranslateMessage(SOUI::MSG* msg) override { return FilterPadMessage(msg); }
    // Events of the host's tree; 1 when handled (its bubbling then stops).
    BOOL OnPadEvent(SOUI::EventArgs* evt);
    // 1 for the controller's own timers (1004 progress, 1011 top-most).
    BOOL OnPadTimer(SOUI::UINT_PTR id);

    // ---- menus and commands (CUIEventHandlerMenus.cpp) ----------------------
    // A command of a menu (code 0); other codes are not the pad's. The
    // tray's show (7) and exit (10) are the bare pad's (CBarePad).
    void OnPadCommand(UINT id, UINT code, SOUI::SHostWnd* host);
    void SetEffectHotKey();
    void DeleteEffectHotKey();
    // 0 Chinese, 1 English.
    void SwitchLanguage(int language);
    // ---- custom effects (CUIEventHandlerCustom.cpp) ------------------------
    void RenameCustomEffect();
    void DeleteCustomEffect();
    // Where the "+" button asks for a file; without one it does nothing.
    void SetFileChooser(platform::FileChooser* chooser) { m_fileChooser = chooser; }

    // ---- playback --------------------------------------------------------
    void PlayEffectById(int id);
    // The stop button: stop, close the stream, clear the playing effect; the
    // bar and the highlight are left to the progress timer.
    void StopCurrentEffect();
    // The main window's message 1124 (wParam 1024); returns 0.
    int StopPadPlayback();

    // ---- the pad ---------------------------------------------------------
    void BuildEffectPad();
    // Rebuilds one page (0..5) from the catalogue or the custom list.
    void BuildEffectTab(int tab);
    void FillEffectPage(SOUI::SWindow* page, const std::vector<EffectRecord>& records, int firstId, int addId);
    // The page of a tab ("mood_hotkey" … "mood_custom").
    static const char16_t* PageName(int tab);
    static int FirstIdOfTab(int tab);

    // A short notice beside a control: at the horizontal centre of its top
    // edge when the host has a control with this id, else at the cursor;
    // shown for kTipMs. Nothing for an empty text.
    void ShowTipAtChild(int id, const WString& text);
    static constexpr int kTipMs = 3000;

    // ---- state -------------------------------------------------------------
    const EffectPadLayout& PadLayout() const { return m_padLayout; }
    CZr5Button* Highlighted() const { return m_highlighted.get(); }
    const EffectRecord& LastStarted() const { return m_lastStarted; }
    void ClearLastStarted() { m_lastStarted = EffectRecord{}; }
    int NameLength() const { return m_nameLength; }
    int MenuEffectId() const { return m_menuEffectId; }
    int LastMenuEffectId() const { return m_lastMenuEffectId; }
    SOUI::SWindow* MoodWnd() const { return m_moodWnd.get(); }
    SOUI::STabCtrl* TabCtrl() const { return m_tabCtrl.get(); }
    SOUI::SProgress* Progress() const { return m_progress.get(); }
    SOUI::SHostWnd* Host() const { return m_host; }
    CMoodApp& App() const { return m_app; }
    // Switches the highlight of the marked button off and forgets it.
    void ClearHighlight();
    // Where the remote switch frame goes (the device manager's send and
    // wait); without one the frame is built and dropped.
    void SetRemoteSwitchSender(RemoteSwitchSender sender) { m_remoteSender = std::move(sender); }
    static DeviceFrame MakeRemoteSwitchFrame(bool checked);
    // Loads the effect of the last context menu into key 1, 2 or 3 (the
    // menu's commands 100, 101, 102); returns when the send window ended.
    void LoadEffectIntoDevice(int keyIndex);

protected:
    // The context menu of an effect button; the event counts as handled.
    virtual void ShowEffectMenu(SOUI::EventArgs* evt);
    // The "+" button (id 10000).
    virtual void OnAddCustomEffect();
    // The language menu (command 53) and the volume pop-up (command 1500).
    virtual void OnLanguageMenu();
    virtual void ShowVolumePopup() {}
    // Detach: the tip bubble is closed here.
    virtual void OnDetachTipBubble();
    // The tip bubble at a screen point (CTipWnd::ShowTip).
    virtual void ShowTipBubble(SOUI::CPoint screen, const WString& text, int ms);

    void SetMenuEffectIds(int current, int last)
    {
        m_menuEffectId = current;
        m_lastMenuEffectId = last;
    }

private:
    void OnHotKeySwitch(SOUI::EventArgs* evt);
    void OnRemoteSwitch(SOUI::EventArgs* evt);
    void ProgressStep();
    bool IsInHostTree(SOUI::SObject* sender) const;

    CMoodApp& m_app;
    SOUI::HWND m_hostHwnd = nullptr;
    SOUI::SHostWnd* m_host = nullptr;
    int m_menuEffectId = 0;
    WString m_layoutName;
    EffectPadLayout m_padLayout;
    int m_lastMenuEffectId = 0;
    EffectRecord m_lastStarted;
    int m_nameLength = 21;
    SOUI::SAutoRefPtr<SOUI::SWindow> m_moodWnd;
    SOUI::SAutoRefPtr<SOUI::SProgress> m_progress;
    SOUI::SAutoRefPtr<CZr5Button> m_highlighted;
    SOUI::SAutoRefPtr<SOUI::STabCtrl> m_tabCtrl;
    bool m_filterInstalled = false;
    bool m_writeSchedulerInstalled = false;
    RemoteSwitchSender m_remoteSender;
    platform::FileChooser* m_fileChooser = nullptr;

    // The custom page rebuilt from the list (rename and delete).
    void RefillCustomPage();
    // The text dialog for a name; the accepted name, or nullopt.
    std::optional<WString> AskName(const WString& initial);
    int CurrentTab() const;
    // Runs change with the global hotkeys unregistered (when they are on),
    // then registers them again; the ids the desktop refused.
    std::vector<int> WithHotKeysOff(const std::function<void()>& change);
};
