/*
 * Installs the platform's crash signal handler at most once, turning either folder form into a
 * UTF-8 string; a null folder stays null, and a failed install is only logged.
 */
#include "app/startup/CrashDump.h"

#include "platform/CrashHandler.h"
#include "platform/Log.h"

namespace {

void Install(const char* folder)
{
    if (platform::CrashSignalHandlerInstalled())
        return;
    if (!platform::InstallCrashSignalHandler(folder))
        ZR5_LOG("crash handler not installed");
}

}  // namespace

void InstallCrashHandler(const WChar* folder)
{
    Install(folder ? platform::Utf16ToUtf8(folder).c_str() : nullptr);
}

void InstallCrashHandler(const std::string& folder)
{
    Install(folder.c_str());
}
