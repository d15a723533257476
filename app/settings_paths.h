#pragma once

#include <QString>

// Where the settings file and the other per-user files live.
struct SettingsPaths
{
    QString exePath;
    QString exeDir;     // without a trailing slash
    QString roamingDir; // with a trailing slash: the INI and contacts files
    QString localDir;   // with a trailing slash: crash dumps and engine files
    QString iniPath;
    QString defaultRecordingPath;
    bool installed = false;
};

// What the paths are derived from; the process's own values come from CurrentEnvironment().
struct PathEnvironment
{
    QString exePath;
    QString installBinDir; // the build's install folder for executables
    QString configHome;    // $XDG_CONFIG_HOME, or empty
    QString dataHome;      // $XDG_DATA_HOME, or empty
    QString home;          // $HOME
    QString desktopDir;    // the user's desktop folder

    static PathEnvironment Current();
};

// Installed mode when the executable runs from the install folder: files under the XDG folders;
// portable mode otherwise: every file beside the executable. Does not touch the disk.
SettingsPaths ResolveSettingsPaths(const PathEnvironment &env);

// Creates the roaming and local folders when missing (installed mode); failures are ignored.
void CreateSettingsFolders(const SettingsPaths &paths);
