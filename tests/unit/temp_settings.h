#pragma once

#include "app/settings_paths.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// The paths of a portable copy of the phone in `folder`: its INI file and data beside it.
inline SettingsPaths PortablePaths(const QTemporaryDir &folder)
{
    SettingsPaths paths;
    paths.exePath = folder.filePath(QStringLiteral("halcyra"));
    paths.exeDir = folder.path();
    paths.roamingDir = folder.path() + u'/';
    paths.localDir = paths.roamingDir;
    paths.iniPath = folder.filePath(QStringLiteral("halcyra.ini"));
    paths.defaultRecordingPath = QStringLiteral("Recordings");
    return paths;
}

// Writes `text` as the phone writes its INI file: UTF-16LE after a byte-order mark.
inline bool WriteUtf16Ini(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("\xFF\xFE", 2);
    file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return file.error() == QFile::NoError;
}
