// The program's folder (where "data.dat" lives) and the per-user folder
// (where "zr5config.ini" lives), as UTF-8 paths without a trailing slash.
#pragma once
#include <string>

struct AppFolders {
    std::string programFolder;
    // Empty when no per-user folder can be found or made: settings then stay
    // in memory. Nothing is ever written to the file-system root.
    std::string userFolder;

    // The executable's folder, and "KelvaroZr5" under $XDG_DATA_HOME (when it
    // is an absolute path), else under $HOME/.local/share; the user folder is
    // created (with its parents) when missing.
    static AppFolders FromEnvironment();
    // "KelvaroZr5" under a data folder, created when missing; empty when the
    // data folder is empty or the folder cannot be made.
    static std::string MakeUserFolder(const std::string& dataFolder);
};

inline constexpr const char* kUserFolderName = "KelvaroZr5";
