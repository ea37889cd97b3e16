// Crash dumps of the effect pad: installed first thing at start-up, so that
// a crash anywhere later leaves "<userFolder>/<module>_YYYYMMDDhhmmss.dmp"
// (an ELF core file, see platform/CrashDumpFormat.h) before the process ends.
#pragma once
#include "platform/Text.h"

#include <string>

// Installs the crash handler once per process; later calls change nothing.
// `folder` is the per-user folder; nullptr means the temporary folder, an
// empty text the executable's folder. "%NAME%" parts name environment
// variables. The handler itself (WriteCrashDump) lives in the platform layer.
void InstallCrashHandler(const WChar* folder);
// The same for a UTF-8 folder, the form the program's folders are kept in.
void InstallCrashHandler(const std::string& folder);
