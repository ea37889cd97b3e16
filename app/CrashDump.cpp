/*
 * Installs the crash signal handler unless one is already in place, passing the folder as UTF-8
 * (or null); a failed install is only logged.
 */
#include "app/CrashDump.h"

#include "platform/CrashHandler.h"
#include "platform/Log.h"

void InstallCrashHandler(const WChar* folder)
{
    if (platform::CrashSignalHandlerInstalled())
        return;
    bool installed;
    if (folder) {
        std::string utf8 = platform::Utf16ToUtf8(folder);
        installed = platform::InstallCrashSignalHandler(utf8.c_str());
    } else {
        installed = platform::InstallCrashSignalHandler(nullptr);
    }
    if (!installed)
        ZR5_LOG("crash handler not installed");
}
