/*
 * Builds the application object from its folders and reads two start-up inputs: the settings file
 * path in the user folder and the device ids from "data.dat" in the program folder.
 */
#include "app/startup/CMoodApp.h"

#include "app/startup/CMoodRuntime.h"
#include "platform/ProfileFile.h"

CMoodApp::CMoodApp() : CMoodApp(AppFolders::FromEnvironment()) {}

CMoodApp::CMoodApp(AppFolders folders) : m_folders(std::move(folders)) {}

CMoodApp::~CMoodApp()
{
    // ExitInstance returns at once when no runtime was ever made, so destroying an app that never
    // started does no teardown.
    ExitInstance();
}

BOOL CMoodApp::LoadOrCreateSettings()
{
    const std::string path = m_folders.userFolder.empty() ? std::string() : m_folders.userFolder + "/zr5config.ini";
    return CMoodSettings::LoadOrCreateSettings(path);
}

void CMoodApp::ReadDeviceIds()
{
    const platform::ProfileFile data(m_folders.programFolder + "/data.dat");
    // Masking keeps only the low 16 bits, so a stored 0x11209 reads as 0x1209.
    m_pid = data.GetInt(u"Config", u"pid", kDefaultProductId) & 0xFFFF;
    m_vid = data.GetInt(u"Config", u"vid", kDefaultVendorId) & 0xFFFF;
}
