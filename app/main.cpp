// Entry point of the effect pad: the one application object, then wWinMain.
#include "app/CMoodApp.h"
#include "app/WinMain.h"
#include "platform/TerminationSignals.h"

#include <clocale>

int main(int argc, char** argv)
{
    // Before any thread exists, so that one watcher takes these signals.
    platform::BlockTerminationSignals();
    std::setlocale(LC_ALL, "");
    CMoodApp app;
    return wWinMain(app, nullptr, CommandLineOf(argc, argv));
}
