// The one application object: the settings part (CMoodSettings) and the
// program's set-up: language, restart flag, folders, the device ids from
// "data.dat" and the slots of the device link.
#pragma once
#include "app/startup/AppFolders.h"
#include "app/core/CMoodSettings.h"

#include <functional>
#include <memory>

namespace SOUI {
class SMessageLoop;
}
// The device link's objects; their classes live with the device link.
class ICommDeviceMgmt;
class CHidDeviceBuilder;
// The main window, which start-up creates and registers here.
class CMainDlg;
// What start-up makes (kit, device link, hotkeys) and the services it uses.
class CMoodRuntime;
struct StartupServices;

// Vendor id used when "data.dat" names none (pid.codes, the shared id for
// open hardware projects): a configuration constant.
inline constexpr int kDefaultVendorId = 0x1209;
inline constexpr int kDefaultProductId = 31;
// Name of the single-instance guard.
inline constexpr std::u16string_view kInstanceGuardName = u"{264F6D43-436A-43F4-BB0E-E0B1FD683E75}";

class CMoodApp : public CMoodSettings {
public:
    // Folders from the environment (XDG data folder, else ~/.local/share).
    CMoodApp();
    explicit CMoodApp(AppFolders folders);
    ~CMoodApp();

    // "zr5config.ini" in the user folder; in memory when there is none.
    BOOL LoadOrCreateSettings();
    // pid and vid from [Config] of "data.dat" in the program folder (never
    // written); the low 16 bits are kept.
    void ReadDeviceIds();

    // Start-up and shutdown (CMoodAppStartup.cpp). Services default to the
    // real ones; set them before InitInstance.
    void SetStartupServices(StartupServices services);
    BOOL InitInstance(void* instance);
    // Called inside InitInstance once the kit's message loop exists, before
    // anything can wait for the user (a start-up notice).
    void SetKitReadyHandler(std::function<void(SOUI::SMessageLoop&)> handler) { m_onKitReady = std::move(handler); }
    BOOL InitSoui();
    int RunMainWindow(bool hide);
    // Safe to call twice; the destructor calls it too.
    void ExitInstance();
    CMoodRuntime* Runtime() const { return m_runtime.get(); }

    const AppFolders& Folders() const { return m_folders; }
    int Vid() const { return m_vid; }
    int Pid() const { return m_pid; }
    int Language() const { return m_language; }
    void SetLanguage(int language) { m_language = language; }
    int RestartFlag() const { return m_restartFlag; }
    void SetRestartFlag(int flag) { m_restartFlag = flag; }

    // Device link slots, filled at start-up once the device link exists. The
    // manager is not owned; the builder's owner is start-up/shutdown.
    ICommDeviceMgmt* DeviceManager() const { return m_deviceManager; }
    void SetDeviceManager(ICommDeviceMgmt* manager) { m_deviceManager = manager; }
    CHidDeviceBuilder* DeviceBuilder() const { return m_deviceBuilder; }
    void SetDeviceBuilder(CHidDeviceBuilder* builder) { m_deviceBuilder = builder; }
    // The live main window; null while none exists.
    CMainDlg* MainWindow() const { return m_mainWindow; }
    void SetMainWindow(CMainDlg* window) { m_mainWindow = window; }

private:
    AppFolders m_folders;
    int m_language = 1;  // 1 English, 0 Chinese
    int m_restartFlag = 0;
    int m_vid = 0;
    int m_pid = 0;
    ICommDeviceMgmt* m_deviceManager = nullptr;
    CHidDeviceBuilder* m_deviceBuilder = nullptr;
    CMainDlg* m_mainWindow = nullptr;
    void* m_instance = nullptr;
    std::unique_ptr<CMoodRuntime> m_runtime;
    std::function<void(SOUI::SMessageLoop&)> m_onKitReady;
};
