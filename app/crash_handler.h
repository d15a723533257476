#pragma once

#include <QString>

// What the fatal-signal handler needs, gathered while the process is sound: once a fault has
// happened nothing may allocate or lock.
struct CrashSetup
{
    QString localDir; // where dumps are written; ends with a slash
    QString exePath;  // started again after a fault
    qint64 startTime; // seconds since the epoch at which the settings were loaded
};

// Installs the handler for SIGSEGV, SIGABRT, SIGBUS, SIGILL and SIGFPE. On a fault it writes
// "dump<YYYYmmddHHMMSS>.dmp" (signal, time, backtrace, memory map) into the local folder; then,
// when the engine ran and more than 10 seconds have passed since the start, it replaces the
// process with a fresh start of the executable without arguments; otherwise the signal takes
// its default course. Call from the main thread: only it gets the handler's own stack, which a
// stack overflow needs.
void InstallCrashHandler(const CrashSetup &setup);

// Told by the engine control whenever the engine starts or stops. Safe from any thread.
void SetEngineRunning(bool running);

// The restart rule, in seconds since the epoch.
bool ShouldRestartAfterCrash(bool engineRunning, qint64 startTime, qint64 now);

// "YYYYmmddHHMMSS" of a calendar time given as seconds since the epoch, with the terminating
// zero. Safe inside a signal handler.
void FormatDumpTime(qint64 seconds, char (&text)[15]);
