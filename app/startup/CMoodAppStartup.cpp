// CMoodApp's start-up and shutdown: the kit's set-up, the device link, the
// main window's run, and the teardown.
#include "app/pad/CBarePad.h"
#include "app/pad/CEffectPad.h"
#include "app/pad/CMainDlg.h"
#include "app/startup/CMoodApp.h"
#include "app/startup/CMoodRuntime.h"
#include "app/pad/DeviceChange.h"
#include "app/startup/NamedIdTable.h"
#include "app/core/QEAudioEffectPlayer.h"
#include "resources/ResourceIndex.h"
#include "HidDevice/Device/HidNotification.h"
#include "controls/ControlRegistration.h"
#include "kit/SMessageBox.h"
#include "kit/SResProvider.h"
#include "kit/STranslator.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "platform/HidSocketWatcher.h"
#include "platform/desktop/DisplayLoss.h"
#include "platform/Log.h"

#include <cstdio>
#include <unistd.h>

using namespace SOUI;

namespace {

// The host class name handed to the kit's SApplication in InitSoui.
constexpr char16_t kHostClassName[] = u"{0A0D474A-C849-48B5-841C-F86A5487A166}";
// RunMainWindow takes this layout only when Language() is 1; any other value picks the second
// layout.
constexpr char16_t kLayoutEnglish[] = u"LAYOUT:XML_MAINWND_ENGLISH";
constexpr char16_t kLayoutChinese[] = u"LAYOUT:XML_MAINWND_CHINSES";
constexpr DWORD kMainWindowStyle = 0x82010000;  // WS_POPUP | WS_CLIPCHILDREN | WS_MAXIMIZEBOX
// Interval of the pad's topmost timer, set just after a shown window is made topmost.
constexpr UINT kTopMostMs = 500;

// Device arrival and removal from the platform's watcher thread, handed to
// the main window on the UI thread as WM_DEVICECHANGE with the
// device-interface name.
class DeviceNoticeForwarder : public IHidNotificationSink {
public:
    // Holds the loop by reference: the forwarder lives on RunMainWindow's stack, and both watchers
    // are stopped before it goes.
    DeviceNoticeForwarder(SMessageLoop& loop, HWND target) : m_loop(loop), m_target(target) {}
    void OnHidDeviceArrival(const WString& path, WORD vid, WORD pid) override
    {
        Forward(DBT_DEVICEARRIVAL, path, vid, pid);
    }
    void OnHidDeviceRemoval(const WString& path, WORD vid, WORD pid) override
    {
        Forward(DBT_DEVICEREMOVECOMPLETE, path, vid, pid);
    }

private:
    // Runs on the watcher thread: the interface name is built here, then moved into a task that
    // runs on the UI thread.
    void Forward(UINT event, const WString& path, WORD vid, WORD pid)
    {
        // The target is copied so the task does not capture this, because a posted task may run
        // after the forwarder is gone.
        const HWND target = m_target;
        WString name = MakeDeviceInterfaceName(vid, pid, path);
        m_loop.PostTask([target, event, name = std::move(name)] {
            DeviceInterfaceNotice notice;
            // The size is that of the whole notice, not only the header, so the receiver can tell
            // it carries the interface name.
            notice.header.dbch_size = sizeof notice;
            notice.header.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            notice.dbcc_name = name;
            // The notice lives only inside this task, so its address stays valid only while
            // SendMessage handles it.
            SendMessage(target, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice.header));
        });
    }
    SMessageLoop& m_loop;
    HWND m_target;
};

}  // namespace

// Fills every factory and the display-loss hook; tray and hid stay null, which selects the system
// backends, and enterProgramFolder stays true.
StartupServices DefaultStartupServices()
{
    StartupServices s;
    s.makeKitBackend = []() -> std::unique_ptr<IBackend> {
        auto backend = std::make_unique<GtkBackend>();
        // A backend that is not ready yields null, so InitSoui fails, InitInstance returns FALSE
        // and wWinMain exits with -1.
        if (!backend->IsReady()) {
            std::fputs("kelvaro-zr5: cannot open the display (is DISPLAY set and the X server running?)\n", stderr);
            return nullptr;
        }
        return backend;
    };
    s.makePad = [](CMoodApp& app, const WString& layout) -> std::unique_ptr<IEffectPad> {
        return std::make_unique<CEffectPad>(app, layout);
    };
    s.makePlayer = [] { return CreateQEAudioEffectPlayer(); };
    s.makeHotkeys = [](platform::GlobalHotkeys::Handler handler) {
        return platform::CreateX11GlobalHotkeys(std::move(handler));
    };
    s.makeFileChooser = [] { return platform::CreateGtkFileChooser(); };
    // A non-empty write is registered and an empty one clears the hook; ExitInstance passes an
    // empty one.
    s.writeBeforeDisplayLoss = [](std::function<void()> write) {
        if (write)
            platform::WriteBeforeDisplayLoss(std::move(write));
        else
            platform::ClearDisplayLossWrite();
    };
    return s;
}

void CMoodApp::SetStartupServices(StartupServices services)
{
    // The runtime is made here on first use, so services injected before InitInstance are the ones
    // it uses.
    if (!m_runtime)
        m_runtime = std::make_unique<CMoodRuntime>();
    m_runtime->services = std::move(services);
}

// The kit comes first because the notice, the hotkey handler and the ready handler all need its
// message loop; device ids are read before the device link enumerates with them. A failed builder
// Init returns FALSE with the kit alive, leaving teardown to ExitInstance.
BOOL CMoodApp::InitInstance(void* instance)
{
    m_instance = instance;
    // Only when no services were injected: the real ones are used.
    if (!m_runtime)
        SetStartupServices(DefaultStartupServices());
    if (!InitSoui())
        return FALSE;
    // The ready handler runs before the notice exists and settings load, so it is attached to the
    // loop before any notice can wait for the user.
    if (m_onKitReady)
        m_onKitReady(m_runtime->application->GetMsgLoop());
    // The owner window is looked up each time a notice shows: the main window's handle while it is
    // a live window, otherwise null.
    m_runtime->notice = std::make_unique<CMessageBoxNotice>([this]() -> HWND {
        CMainDlg* main = MainWindow();
        return main && main->IsWindow() ? main->GetHwnd() : nullptr;
    });
    SetNotice(m_runtime->notice.get());
    LoadOrCreateSettings();
    // A log-out takes the display away without a signal: the volume or the
    // hotkey switch still waiting for its write is written first.
    if (m_runtime->services.writeBeforeDisplayLoss)
        m_runtime->services.writeBeforeDisplayLoss([this] { FlushSettings(); });
    // The ids read here are the vid and pid the device link enumerates with below.
    ReadDeviceIds();
    // Built-in effects are the executable's packed "WAVE" resources.
    SetResourceModule([](std::string_view type, std::string_view name) { return resources::Find(type, name); });
    if (m_runtime->services.makePlayer)
        SetPlayerFactory(m_runtime->services.makePlayer);

    CMoodRuntime& rt = *m_runtime;
    // Hotkey presses come on the backend's thread: hand the id to the UI
    // thread, which posts WM_HOTKEY to the main window (the pad's message
    // filter takes it there).
    if (rt.services.makeHotkeys) {
        SMessageLoop& loop = rt.application->GetMsgLoop();
        // The handler keeps a reference to the application's loop; ExitInstance resets the hotkeys
        // before the application, so the handler never outlives that loop.
        rt.hotkeys = rt.services.makeHotkeys([this, &loop](int id) {
            loop.PostTask([this, id] {
                // While no main window exists, as between restarts, a hotkey press is dropped.
                if (CMainDlg* main = MainWindow(); main && main->IsWindow())
                    main->PostMessage(WM_HOTKEY, static_cast<WPARAM>(id), 0);
            });
        });
        SetHotKeyTarget(rt.hotkeys.get());
    }

    if (rt.services.makeFileChooser)
        rt.fileChooser = rt.services.makeFileChooser();

    // An injected HID backend must outlive the builder, which is made from it.
    platform::HidBackend& hid = rt.services.hid ? *rt.services.hid : platform::SystemHidBackend();
    rt.deviceBuilder = std::make_unique<CHidDeviceBuilder>(hid);
    // On a failed Init the builder is dropped, so the builder and manager slots stay null and
    // ExitInstance skips the close.
    if (!rt.deviceBuilder->Init(&rt.protocol)) {
        rt.deviceBuilder.reset();
        return FALSE;
    }
    SetDeviceBuilder(rt.deviceBuilder.get());
    SetDeviceManager(rt.deviceBuilder->GetManager());
    // The first device is opened only when at least one with these ids is found; finding none
    // still counts as a successful start.
    if (rt.deviceBuilder->EnumerateDevices(static_cast<WORD>(Vid() & 0xffff), static_cast<WORD>(Pid() & 0xffff)) > 0)
        rt.deviceBuilder->OpenFirstDevice();
    return TRUE;
}

BOOL CMoodApp::InitSoui()
{
    CMoodRuntime& rt = *m_runtime;
    rt.imgDecoderName = std::make_unique<WString>(u"imgdecoder-gdip");
    // The folder is entered only when enabled and known; a failed chdir is logged and set-up goes
    // on.
    if (rt.services.enterProgramFolder && !Folders().programFolder.empty() &&
        ::chdir(Folders().programFolder.c_str()) != 0)
        ZR5_LOG("cannot enter the program folder %s", Folders().programFolder.c_str());

    std::unique_ptr<IBackend> backend = rt.services.makeKitBackend ? rt.services.makeKitBackend() : nullptr;
    if (!backend)
        return FALSE;
    // The backend's ownership moves into the application object.
    rt.application = std::make_unique<SApplication>(std::move(backend), kHostClassName);
    RegisterControlFactories(rt.application.get());

    {
        // Attach takes over the new provider's first reference; this local reference ends with the
        // block.
        SAutoRefPtr<IResProvider> system;
        auto* pe = new SResProviderPE;
        pe->Init(m_instance);
        system.Attach(pe);
        rt.application->LoadSystemNamedResource(system.get());
    }
    // This provider is kept in the runtime so it lasts past set-up; RunMainWindow releases it once
    // the main window is gone.
    auto* uiDef = new SResProviderPE;
    uiDef->Init(m_instance);
    rt.uiDefProvider.Attach(uiDef);
    rt.application->InitNamedID(NamedIdTable());
    rt.application->AddResProvider(rt.uiDefProvider.get(), u"uidef:xml_init");
    rt.notifyCenter = std::make_unique<SNotifyCenter>();

    pugi::xml_document doc;
    // A missing translation document leaves the kit untranslated and does not fail set-up.
    if (rt.application->LoadXmlDocument(doc, Language() == 1 ? u"translator:en" : u"translator:cn"))
        rt.application->GetTranslator().InstallFromXml(doc.child("language"));
    // The skinned message box of the notices; without it the box falls back
    // to its built-in layout.
    pugi::xml_document msgbox;
    if (rt.application->LoadXmlDocument(msgbox, u"XML_MSGBOX", u"LAYOUT"))
        SetMsgTemplate(msgbox.child("SOUI"));
    return TRUE;
}

int CMoodApp::RunMainWindow(bool hide)
{
    CMoodRuntime& rt = *m_runtime;
    // Read on each run, so a language set before a restart selects the other layout.
    const WString layout = Language() == 1 ? kLayoutEnglish : kLayoutChinese;
    std::unique_ptr<IEffectPad> pad = rt.services.makePad ? rt.services.makePad(*this, layout) : nullptr;
    if (!pad)
        pad = std::make_unique<CBarePad>();
    platform::TrayBackend& tray = rt.services.tray ? *rt.services.tray : platform::SystemTrayBackend();
    auto dlg = std::make_unique<CMainDlg>(layout, *this, std::move(pad), tray);
    int result = -1;
    // WM_INITDIALOG is sent by hand after Create, and the window is checked again because it may
    // not exist after that message.
    if (dlg->Create(GetActiveWindow(), kMainWindowStyle, 0, 0, 0, 0, 0)) {
        dlg->SendMessage(WM_INITDIALOG, 0, 0);
        if (dlg->IsWindow()) {
            dlg->CenterWindow(dlg->GetHwnd());
            // Only wWinMain's first run can start hidden; later restarts always show the window.
            if (hide) {
                dlg->ShowWindow(SW_HIDE);
            } else {
                dlg->ShowWindow(SW_SHOWNORMAL);
                dlg->SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
                dlg->SetTimer(CBarePad::kTopMostTimer, kTopMostMs);
            }
            // The forwarder serves both the hidraw notifications and the socket watcher for the
            // length of this run.
            DeviceNoticeForwarder forwarder(rt.application->GetMsgLoop(), dlg->GetHwnd());
            RegisterHidNotification(&forwarder);
            // The card simulator's sockets come and go beside the hidraw nodes.
            std::unique_ptr<platform::HidMonitor> sockets = platform::CreateHidSocketWatcher(
                [&forwarder](platform::HidChange change, const platform::HidDeviceInfo& info) {
                    const WString path = platform::Utf8ToUtf16(info.path);
                    if (change == platform::HidChange::Arrival)
                        forwarder.OnHidDeviceArrival(path, info.vendorId, info.productId);
                    else
                        forwarder.OnHidDeviceRemoval(path, info.vendorId, info.productId);
                },
                platform::HidSocketPathsFromEnvironment());
            result = rt.application->Run(dlg->GetHwnd());
            // The socket watcher stops first, then the registration goes, both before the
            // forwarder leaves scope.
            sockets.reset();
            RegisterHidNotification(nullptr);  // joins the watcher: no notice is left for the forwarder
            // Notices already posted find no window and do nothing.
        }
    } else {
        ZR5_LOG("the main window could not be created from %s", U8(layout).c_str());
    }
    // The result stays -1 when the window could not be created or did not survive initialisation.
    dlg.reset();
    // Clearing the slot makes hotkey tasks, termination requests and notices see no main window.
    SetMainWindow(nullptr);
    rt.uiDefProvider = nullptr;
    return result;
}

void CMoodApp::ExitInstance()
{
    if (!m_runtime)
        return;
    CMoodRuntime& rt = *m_runtime;
    // Only the first call finds the application or the builder still present; a second call finds
    // both null.
    const bool first = rt.application || rt.deviceBuilder;
    // The display-loss write is removed first so it cannot run while the objects below are torn
    // down.
    if (rt.services.writeBeforeDisplayLoss)
        rt.services.writeBeforeDisplayLoss({});
    // The hotkey target and the notice are unset before the objects they point to are destroyed.
    SetHotKeyTarget(nullptr);
    SetNotice(nullptr);
    rt.notice.reset();
    rt.hotkeys.reset();
    rt.notifyCenter.reset();
    rt.application.reset();
    rt.imgDecoderName.reset();
    // The receive thread stops and the builder goes whether or not a device
    // is open, so no worker outlives the application's shutdown.
    if (rt.deviceBuilder) {
        // Close is called only on an open manager; the builder is reset either way.
        if (ICommDeviceMgmt* manager = rt.deviceBuilder->GetManager(); manager && manager->IsOpened())
            manager->Close();
        rt.deviceBuilder.reset();
    }
    SetDeviceBuilder(nullptr);
    SetDeviceManager(nullptr);
    // Only what the user changed and is still waiting is written: an exit
    // never rewrites the file on its own.
    if (first)
        FlushSettings();
    SetMainWindow(nullptr);
    m_instance = nullptr;
    // Leaves no restart request behind after teardown.
    SetRestartFlag(0);
}
