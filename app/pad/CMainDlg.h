// The program's one top-level window, the skinned effect pad. It routes
// window messages and kit events to the pad controller, owns the tray icon,
// runs the close sequence, docks through CMagnetFrame and reacts to device
// arrival and removal with the device builder and manager. UI thread only.
#pragma once
#include "app/pad/CMagnetFrame.h"
#include "app/pad/DeviceChange.h"
#include "app/pad/IEffectPad.h"
#include "app/pad/SShellNotifyIcon.h"
#include "kit/SHostWnd.h"

#include <memory>

class CMoodApp;

class CMainDlg : public SOUI::SHostWnd, public CMagnetFrame {
public:
    static constexpr UINT kMsgStopPlayback = 1124;  // WM_USER + 100; wParam 1024 stops the effect
    static constexpr WPARAM kStopPlaybackCode = 1024;
    static constexpr UINT kMsgReserved = 1125;  // WM_USER + 101; no effect
    static constexpr DWORD kCloseAnimationMs = 200;
    static constexpr DWORD kRemovalSettleMs = 200;

    CMainDlg(const WString& layout, CMoodApp& app, std::unique_ptr<IEffectPad> pad,
             platform::TrayBackend& tray = platform::SystemTrayBackend());
    ~CMainDlg() override;

    IEffectPad& Pad() { return *m_pad; }
    SShellNotifyIcon& TrayIcon() { return m_trayIcon; }
    // Shows the window normally and brings it to the front (a second start
    // of the program asks for this).
    void BringToFront();

    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL ProcessWindowMessage(SOUI::HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog();
    void CloseSequence();
    void OnTrayNotify(LPARAM mouseMessage);
    void OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header);

    CMoodApp& m_app;
    SShellNotifyIcon m_trayIcon;
    std::unique_ptr<IEffectPad> m_pad;
};
