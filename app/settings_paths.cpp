#include "app/settings_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>
#include <unistd.h>

namespace {

const QString kFolderName = QStringLiteral("Halcyra");

QString RunningExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? QFile::decodeName(QByteArray(buffer, length)) : QString();
}

QString XdgFolder(const QString &variable, const QString &home, const QString &fallback)
{
    // A relative XDG path is invalid and ignored, as the XDG rules say.
    if (!variable.isEmpty() && QDir::isAbsolutePath(variable))
        return variable;
    return home + fallback;
}

QString WithSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

PathEnvironment PathEnvironment::Current()
{
    PathEnvironment env;
    env.exePath = RunningExecutable();
    env.installBinDir = QStringLiteral(HALCYRA_INSTALL_BINDIR);
    env.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    env.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    env.home = QDir::homePath();
    env.desktopDir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return env;
}

SettingsPaths ResolveSettingsPaths(const PathEnvironment &env)
{
    SettingsPaths paths;
    paths.exePath = env.exePath;
    const QFileInfo exe(env.exePath);
    paths.exeDir = exe.absolutePath();
    // The base name ends at the last dot, so a renamed copy gets an INI file of its own.
    const QString fileName = exe.fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString baseName = dot < 0 ? fileName : fileName.left(dot);

    paths.installed
        = !env.installBinDir.isEmpty() && QDir::cleanPath(env.installBinDir) == QDir::cleanPath(paths.exeDir);
    if (paths.installed) {
        paths.roamingDir
            = WithSlash(XdgFolder(env.configHome, env.home, QStringLiteral("/.config")) + u'/' + kFolderName);
        paths.localDir
            = WithSlash(XdgFolder(env.dataHome, env.home, QStringLiteral("/.local/share")) + u'/' + kFolderName);
        const QString desktop = env.desktopDir.isEmpty() ? env.home + QStringLiteral("/Desktop") : env.desktopDir;
        paths.defaultRecordingPath = desktop + QStringLiteral("/Recordings");
    } else {
        paths.roamingDir = WithSlash(paths.exeDir);
        paths.localDir = paths.roamingDir;
        paths.defaultRecordingPath = QStringLiteral("Recordings");
    }
    paths.iniPath = paths.roamingDir + baseName + QStringLiteral(".ini");
    return paths;
}

void CreateSettingsFolders(const SettingsPaths &paths)
{
    if (!paths.installed)
        return;
    QDir().mkpath(paths.roamingDir);
    QDir().mkpath(paths.localDir);
}
