/*
 * Builds the program's top-level skinned window and routes its traffic. ProcessWindowMessage and
 * _HandleEvent handle the caption buttons, tray clicks, stop requests, power and device notices,
 * and pass everything else to the pad controller in m_pad or to SHostWnd. OnInitDialog sets things
 * up in order: tray icon, main-window registration, docking through the magnet frame, then the
 * pad. CloseSequence tears them down. Device arrival and removal reopen the device whose VID and
 * PID the app names, using the app's builder and manager.
 */
#include "app/pad/CMainDlg.h"

#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "HidDevice/ICommDeviceMgmt.h"
#include "app/startup/CMoodApp.h"
#include "kit/SApplication.h"
#include "kit/SEvents.h"
#include "kit/SMenuEx.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"
#include "platform/Log.h"

#include <chrono>
#include <thread>

using namespace SOUI;

namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G'};

// The "ICON_LOGO" picture when the resources carry it as PNG.
std::vector<std::uint8_t> LoadLogoPng()
{
    std::vector<std::uint8_t> bytes;
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !app->GetRawBuffer(u"ICON", u"ICON_LOGO", bytes))
        return {};
    if (bytes.size() < sizeof kPngSignature ||
        !std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()))
        return {};
    return bytes;
}

}  // namespace

CMainDlg::CMainDlg(const WString& layout, CMoodApp& app, std::unique_ptr<IEffectPad> pad, platform::TrayBackend& tray)
    : SHostWnd(layout), m_app(app), m_trayIcon(tray), m_pad(std::move(pad))
{
}

CMainDlg::~CMainDlg()
{
    m_trayIcon.Hide();
}

void CMainDlg::BringToFront()
{
    if (!m_hWnd)
        return;
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow(m_hWnd);
}

LRESULT CMainDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // After OnInitDialog attaches the window, every message goes through the magnet frame first.
    // Before that, for example WM_CREATE and WM_INITDIALOG, messages go straight to the kit.
    if (m_hWnd && IsAttached(m_hWnd))
        return MagnetWndProc(m_hWnd, msg, wp, lp);
    return SHostWnd::WindowProc(msg, wp, lp);
}

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    result = 0;
    switch (msg) {
    case WM_CREATE:
        break;
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;
    case WM_CLOSE:
        CloseSequence();
        return TRUE;
    case SShellNotifyIcon::kCallbackMessage:
        OnTrayNotify(lp);
        return TRUE;
    case WM_COMMAND:
        m_pad->OnPadCommand(LOWORD(wp), HIWORD(wp), this);
        return TRUE;
    case WM_TIMER:
        if (m_pad->OnPadTimer(wp))
            return TRUE;
        break;
    case kMsgStopPlayback: {
        // Looks up the app's registered main window rather than this, and stops only for wParam
        // kStopPlaybackCode. The message counts as handled either way.
        CMainDlg* main = m_app.MainWindow();
        if (main && main->IsWindow() && wp == kStopPlaybackCode)
            main->Pad().StopPadPlayback();
        return TRUE;
    }
    case kMsgReserved:
        return TRUE;
    case WM_POWERBROADCAST:
        // The result is TRUE only for the automatic-resume notice and 0 for every other power
        // event. In all cases the message is handled here.
        result = wp == PBT_APMRESUMEAUTOMATIC ? TRUE : 0;
        return TRUE;
    case WM_DEVICECHANGE:
        // A notice without a header (lParam 0) is swallowed without action.
        if (lp)
            OnDeviceChange(wp, reinterpret_cast<const DEV_BROADCAST_HDR*>(lp));
        return TRUE;
    default:
        break;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, msg, wp, lp, result);
}

BOOL CMainDlg::_HandleEvent(EventArgs* evt)
{
    // Only the four caption buttons are handled here, and they stop bubbling. Every other event,
    // and commands without a name, goes to the pad.
    if (evt->GetID() == EVT_CMD && !evt->nameFrom.empty()) {
        const WString& name = evt->nameFrom;
        bool mine = true;
        if (name == u"btn_close")
            CloseSequence();
        else if (name == u"btn_min")
            SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else if (name == u"btn_max")
            SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        else if (name == u"btn_restore")
            SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        else
            mine = false;
        if (mine) {
            evt->bubbleUp = false;
            return TRUE;
        }
    }
    return m_pad->OnPadEvent(evt) ? TRUE : FALSE;
}

void CMainDlg::OnInitDialog()
{
    // The logo may be an empty vector when the resource is missing or not PNG.
    m_trayIcon.Create(m_hWnd, LoadLogoPng());
    m_trayIcon.Show();  // a desktop without a tray simply shows none
    // The kMsgStopPlayback handler finds this window through the app, so it is registered before
    // any such message can be acted on.
    m_app.SetMainWindow(this);
    SetMainWindow(m_hWnd);
    // The forwarder calls the base WindowProc directly, so messages the magnet frame passes on do
    // not re-enter this class's WindowProc override and loop.
    AttachWindow(m_hWnd, [this](UINT msg, WPARAM wp, LPARAM lp) { return SHostWnd::WindowProc(msg, wp, lp); });
    m_pad->InitEffectPad(this, m_hWnd);
}

void CMainDlg::CloseSequence()
{
    if (!m_hWnd)
        return;
    // The pad is detached before the window is hidden and destroyed, so its settings flush and
    // hotkey release run while the window still exists. A second call after destruction returns at
    // the m_hWnd check.
    m_pad->DetachEffectPad();
    AnimateHostWindow(kCloseAnimationMs, AW_HIDE | AW_CENTER);
    DestroyWindow();
}

void CMainDlg::OnTrayNotify(LPARAM mouseMessage)
{
    if (mouseMessage == WM_LBUTTONDOWN) {
        // The kit has no minimised state of its own: a hidden window is the
        // one the click brings back.
        if (!IsWindowVisible()) {
            SetForegroundWindow(m_hWnd);
            ShowWindow(SW_SHOWNORMAL);
        } else {
            ShowWindow(SW_HIDE);
        }
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        SMenuEx menu;
        if (!menu.LoadMenu(u"smenu:menu_tray"))
            return;
        // The window is made foreground before the popup is tracked, so the menu closes when the
        // user clicks elsewhere.
        SetForegroundWindow(m_hWnd);
        CPoint pt;
        GetCursorPos(&pt);
        menu.TrackPopupMenu(0, pt.x, pt.y, m_hWnd, 100);
    }
}

void CMainDlg::OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header)
{
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return;
    // The name is compared as a node path with the builder's current path, or parsed for VID and
    // PID on arrival.
    const WString& name = reinterpret_cast<const DeviceInterfaceNotice*>(header)->dbcc_name;
    CHidDeviceBuilder* builder = m_app.DeviceBuilder();
    ICommDeviceMgmt* manager = m_app.DeviceManager();
    if (!builder || !manager)
        return;
    // Only the low 16 bits are kept; for example, 0x1234ABCD becomes 0xABCD.
    const WORD vid = static_cast<WORD>(m_app.Vid() & 0xffff);
    const WORD pid = static_cast<WORD>(m_app.Pid() & 0xffff);
    if (event == DBT_DEVICEREMOVECOMPLETE) {
        // Removal matters only when a device is open and its path equals the removed one. Other
        // devices leaving are ignored.
        if (!manager->IsOpened())
            return;
        const char16_t* current = builder->GetCurrentPath();
        if (!current || !EqualNoCase(current, NodePathOfDeviceName(name)))
            return;
        ZR5_LOG("device removed, closed: %s", U8(current).c_str());
        manager->Close();
        // Blocks the UI thread for kRemovalSettleMs before enumerating again. The first matching
        // device still present, if any, is then opened.
        std::this_thread::sleep_for(std::chrono::milliseconds(kRemovalSettleMs));
        if (builder->EnumerateDevices(vid, pid) > 0 && builder->OpenFirstDevice())
            ZR5_LOG("device opened: %s", U8(builder->GetCurrentPath()).c_str());
    } else if (event == DBT_DEVICEARRIVAL) {
        // On arrival, a device is opened only when none is open and the new one's parsed VID and
        // PID equal the app's.
        if (manager->IsOpened())
            return;
        WORD foundVid = 0;
        WORD foundPid = 0;
        if (ParseVidPid(name, &foundVid, &foundPid) && foundVid == vid && foundPid == pid &&
            builder->OpenDevicePath(NodePathOfDeviceName(name)))
            ZR5_LOG("device arrived, opened: %s", U8(builder->GetCurrentPath()).c_str());
    }
}
