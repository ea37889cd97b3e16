#include "app/startup/WinMain.h"

#include "app/pad/CMainDlg.h"
#include "app/startup/CMoodApp.h"
#include "app/startup/CMoodRuntime.h"
#include "app/startup/CrashDump.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <mutex>

namespace {

// Where a termination signal goes: nowhere yet while the kit is being set up
// (the request is kept), then the kit's message loop. During start-up a
// request ends whatever waits for the user (a notice's loop) and start-up
// ends; once the main window runs it closes like its close button.
class TerminationRequest {
public:
    explicit TerminationRequest(CMoodApp& app) : m_app(app) {}
    // Watcher thread.
    void Request()
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
        if (m_loop)
            PostTo(*m_loop);
    }
    // UI thread, once the loop exists.
    void Attach(SOUI::SMessageLoop& loop)
    {
        std::lock_guard lock(m_mutex);
        m_loop = &loop;
        if (m_requested)
            PostTo(loop);
    }
    // UI thread: the loop goes with the kit.
    void Detach()
    {
        std::lock_guard lock(m_mutex);
        m_loop = nullptr;
    }
    bool Requested()
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }

private:
    void PostTo(SOUI::SMessageLoop& loop)
    {
        CMoodApp& app = m_app;
        loop.PostTask([&app, &loop] {
            app.SetRestartFlag(0);
            if (CMainDlg* main = app.MainWindow(); main && main->IsWindow())
                main->PostMessage(SOUI::WM_CLOSE);
            else
                loop.PostQuitMessage(0);  // ends a notice's loop too
        });
    }
    CMoodApp& m_app;
    std::mutex m_mutex;
    SOUI::SMessageLoop* m_loop = nullptr;
    bool m_requested = false;
};

}  // namespace

int wWinMain(CMoodApp& app, void* instance, const WString& commandLine)
{
    InstallCrashHandler(app.Folders().userFolder);

    // SIGTERM and friends (when main blocked them) are watched before
    // anything can wait for the user: a log-out or Ctrl+C during a start-up
    // notice ends the program.
    TerminationRequest termination(app);
    platform::TerminationWatcher watcher([&termination] { termination.Request(); });
    app.SetKitReadyHandler([&termination](SOUI::SMessageLoop& loop) { termination.Attach(loop); });

    // Held until this function returns, which is the end of the process: a
    // restart of the main window never lets a second instance in.
    platform::SingleInstanceGuard guard(kInstanceGuardName);
    guard.SetFallbackFolder(app.Folders().userFolder);
    if (!guard.Acquire()) {
        guard.RequestShow();
        return 0;
    }

    const bool hide = commandLine.find(u"-hide") != WString::npos;
    [[maybe_unused]] const bool onlyDriver = commandLine.find(u"-onlydrv") != WString::npos;

    const BOOL started = app.InitInstance(instance);
    if (!started || termination.Requested()) {
        termination.Detach();
        app.SetKitReadyHandler(nullptr);
        app.ExitInstance();
        return started ? 0 : -1;
    }
    {
        // A second start asks for the window; the request is handed to the
        // UI thread. The listener is joined before the kit goes away.
        SOUI::SMessageLoop& loop = app.Runtime()->application->GetMsgLoop();
        platform::SingleInstanceListener listener(guard, [&app, &loop] {
            loop.PostTask([&app] {
                if (CMainDlg* main = app.MainWindow())
                    main->BringToFront();
            });
        });
        bool first = hide;
        do {
            app.SetRestartFlag(0);
            app.RunMainWindow(first);
            first = false;
        } while (app.RestartFlag() && !termination.Requested());
    }
    termination.Detach();
    app.SetKitReadyHandler(nullptr);
    app.ExitInstance();
    return 0;
}

WString CommandLineOf(int argc, char** argv)
{
    WString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += u' ';
        line += platform::Utf8ToUtf16(argv[i]);
    }
    return line;
}
