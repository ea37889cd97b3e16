// The program's entry after the C++ runtime: crash handler, single instance,
// command line, set-up, the main window's restart loop and shutdown.
#pragma once
#include "platform/Text.h"

class CMoodApp;

// Returns the process exit code: 0 after a normal run or when another
// instance runs (that one is asked to come to the front), -1 when set-up
// failed. "-hide" starts with the main window hidden; "-onlydrv" is read and
// has no effect.
int wWinMain(CMoodApp& app, void* instance, const WString& commandLine);

// The command line as one text: the arguments after the program's name,
// separated by spaces.
WString CommandLineOf(int argc, char** argv);
