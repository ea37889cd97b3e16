// Entry point of the effect pad: the one application object, then wWinMain.
#include "app/startup/CMoodApp.h"
#include "app/startup/WinMain.h"
#include "platform/TerminationSignals.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

// Reference for maintainers: the usage text is printed as is by --help and -h and is never parsed,
// so an option added to it must also be handled where the command line is read.
constexpr char kUsage[] = "usage: kelvaro-zr5 [-hide] [-onlydrv] [--help]\n"
                          "\n"
                          "The effect pad of the KELVARO ZR5 sound card.\n"
                          "\n"
                          "  -hide     start with the window hidden (tray icon only)\n"
                          "  -onlydrv  accepted for compatibility; no effect\n"
                          "  --help    print this text and exit\n"
                          "\n"
                          "A second start brings the running pad to the front. Environment:\n"
                          "  ZR5_HID_SOCKETS  colon-separated sockets of card simulators (zr5-hid-sim)\n";

}  // namespace

int main(int argc, char** argv)
{
    // Any argument equal to --help or -h wins over all the others. The usage text goes to standard
    // output and the program exits with 0 before the signal mask, locale or application object is
    // set up.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    // Before any thread exists, so that one watcher takes these signals.
    platform::BlockTerminationSignals();
    // The empty locale name takes the locale from the environment, so later multibyte conversions
    // follow the user's settings instead of the "C" locale.
    std::setlocale(LC_ALL, "");
    CMoodApp app;
    // The application object lives in this frame, so it outlives the whole wWinMain call, whose
    // result becomes the exit status.
    return wWinMain(app, nullptr, CommandLineOf(argc, argv));
}
