#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

// Replaces a file's content in one piece: the bytes go to a temporary file in the same folder,
// which is synced and renamed over the target, and then the folder is synced. A failure or a
// crash at any step leaves either the old content or the new one, never a mix.
namespace AtomicFile {

enum class Step { CreateTemp, Write, SyncFile, CloseFile, Rename, SyncFolder };

// Called before each step; returning false makes that step fail as if the system had refused
// it (tests use this to check every failure path).
using FaultHook = std::function<bool(Step)>;

// Returns true when the target holds the new content. A link is followed, so the file it points
// to is replaced and the link stays. A new file is readable by its owner only, an existing one
// keeps its permissions.
bool Write(const QString &path, QByteArrayView data, const FaultHook &fault = {});

} // namespace AtomicFile
