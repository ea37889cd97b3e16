#include "app/startup/WinMain.h"

#include "app/pad/CMainDlg.h"
#include "app/startup/CMoodApp.h"
#include "app/startup/CMoodRuntime.h"
#include "app/startup/CrashDump.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

int wWinMain(CMoodApp& app, void* instance, const WString& commandLine)
{
    InstallCrashHandler(app.Folders().userFolder);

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

    if (!app.InitInstance(instance)) {
        app.ExitInstance();
        return -1;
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
        // SIGTERM and friends close the main window like its close button
        // (when main blocked them); with no window up, the loop just ends.
        platform::TerminationWatcher termination([&app, &loop] {
            loop.PostTask([&app, &loop] {
                app.SetRestartFlag(0);
                if (CMainDlg* main = app.MainWindow(); main && main->IsWindow())
                    main->PostMessage(SOUI::WM_CLOSE);
                else
                    loop.PostQuitMessage(0);
            });
        });
        bool first = hide;
        do {
            app.SetRestartFlag(0);
            app.RunMainWindow(first);
            first = false;
        } while (app.RestartFlag());
    }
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
