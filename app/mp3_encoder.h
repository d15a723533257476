#pragma once

#include <QString>

// The outcome of an encoding. error is empty on success; otherwise an English sentence for
// the log or, translated by the caller on the GUI thread, for the user.
struct Mp3Result
{
    bool ok = false;
    QString error;
};

// Encodes a 16-bit PCM WAV file (mono or stereo) into an MP3 file with LAME, variable bit
// rate at LAME's default quality. The WAV is read in blocks, never whole, and the chunks are
// walked as they come (any order, unknown ones skipped); a data chunk that claims more bytes
// than the file holds is cut to what is there. Other sample formats and damaged headers are
// refused. The MP3 is written to a temporary file in mp3Path's folder and renamed to mp3Path
// only when complete: on failure mp3Path is left as it was, and a crash leaves no partial file
// under that name. The WAV is never changed or removed. Safe to call from any thread; calls
// share no state.
Mp3Result EncodeWavToMp3(const QString &wavPath, const QString &mp3Path);
