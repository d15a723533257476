#include "app/crash_handler.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};
constexpr qint64 kRestartAfterSeconds = 10;
constexpr int kBacktraceDepth = 64;
constexpr std::size_t kPathSize = PATH_MAX;
constexpr std::size_t kDumpNameSize = sizeof "dump20000101000000-9.dmp";

static_assert(std::atomic<bool>::is_always_lock_free, "the engine flag is read inside a signal handler");

// Filled by InstallCrashHandler before the handler can run; only read afterwards.
char g_dumpFolder[kPathSize];
char g_exePath[kPathSize];
qint64 g_startTime = 0;
// Local time offset from UTC at installation: converting a time zone inside the handler would
// lock and allocate.
long g_utcOffset = 0;
int g_descriptorLimit = 1024;
std::atomic<bool> g_engineRunning{false};
std::atomic<bool> g_handling{false};
// The handler's own stack, so that a stack overflow in the main thread still gets its dump.
alignas(16) char g_signalStack[64 * 1024];

bool CopyPath(const QString &path, char (&target)[kPathSize])
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() >= qsizetype(kPathSize)) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, encoded.constData(), encoded.size() + 1);
    return true;
}

void WriteText(int descriptor, const char *text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(descriptor, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= std::size_t(written);
    }
}

void WriteNumber(int descriptor, long long value)
{
    char digits[24];
    char *end = digits + sizeof digits - 1;
    *end = '\0';
    char *begin = end;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        *--begin = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--begin = '-';
    WriteText(descriptor, begin);
}

void WriteHex(int descriptor, unsigned long long value)
{
    char digits[2 + 16 + 1];
    digits[0] = '0';
    digits[1] = 'x';
    for (int i = 0; i < 16; ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
    digits[18] = '\0';
    WriteText(descriptor, digits);
}

const char *SignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
    }
}

void CopyFile(const char *path, int target)
{
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    char chunk[4096];
    ssize_t size = 0;
    while ((size = ::read(source, chunk, sizeof chunk)) > 0) {
        if (::write(target, chunk, std::size_t(size)) != size)
            break;
    }
    ::close(source);
}

// A new file "dump<stamp>.dmp"; a second fault in the same second (a restarted image that fails
// at once) gets "dump<stamp>-2.dmp" and so on rather than replacing the first dump.
int CreateDumpFile(const char *stamp)
{
    char path[kPathSize + kDumpNameSize];
    const std::size_t folderLength = std::strlen(g_dumpFolder);
    char *name = path + folderLength;
    std::memcpy(path, g_dumpFolder, folderLength);
    std::memcpy(name, "dump", 4);
    std::memcpy(name + 4, stamp, 14);
    for (char copy = '1'; copy <= '9'; ++copy) {
        char *extension = name + 18;
        if (copy > '1') {
            *extension++ = '-';
            *extension++ = copy;
        }
        std::memcpy(extension, ".dmp", 5);
        const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

void WriteDump(int signalNumber, const siginfo_t *info, qint64 now, const char *stamp)
{
    const int descriptor = CreateDumpFile(stamp);
    if (descriptor < 0)
        return;
    WriteText(descriptor, "Halcyra crash dump\nsignal: ");
    WriteNumber(descriptor, signalNumber);
    WriteText(descriptor, " ");
    WriteText(descriptor, SignalName(signalNumber));
    WriteText(descriptor, "\ncode: ");
    WriteNumber(descriptor, info ? info->si_code : 0);
    WriteText(descriptor, "\naddress: ");
    WriteHex(descriptor, info ? reinterpret_cast<quintptr>(info->si_addr) : 0);
    WriteText(descriptor, "\ntime: ");
    WriteText(descriptor, stamp);
    WriteText(descriptor, "\nseconds since start: ");
    WriteNumber(descriptor, now - g_startTime);
    WriteText(descriptor, "\nengine running: ");
    WriteText(descriptor, g_engineRunning.load() ? "yes" : "no");
    WriteText(descriptor, "\nprocess: ");
    WriteNumber(descriptor, ::getpid());
    WriteText(descriptor, "\nexecutable: ");
    WriteText(descriptor, g_exePath);
    WriteText(descriptor, "\n\nbacktrace:\n");
    void *frames[kBacktraceDepth];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, kBacktraceDepth), descriptor);
    // The memory map turns the backtrace's addresses into places in the loaded files.
    WriteText(descriptor, "\nmemory map:\n");
    CopyFile("/proc/self/maps", descriptor);
    ::fsync(descriptor);
    ::close(descriptor);
}

void Restart()
{
    // The new image inherits the descriptors of the old one: the engine's ports and the
    // single-instance socket would stay taken.
    if (::close_range(3, ~0U, 0) != 0) {
        for (int descriptor = 3; descriptor < g_descriptorLimit; ++descriptor)
            ::close(descriptor);
    }
    // The signal mask survives the exec; a blocked fault signal would kill the new image
    // without a dump.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char *const arguments[] = {g_exePath, nullptr};
    ::execv(g_exePath, arguments);
}

void OnCrash(int signalNumber, siginfo_t *info, void *)
{
    // A fault in a second thread waits: the first one ends or replaces the process.
    if (g_handling.exchange(true)) {
        for (;;)
            ::pause();
    }
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const qint64 now = clock.tv_sec;
    char stamp[15];
    FormatDumpTime(now + g_utcOffset, stamp);
    if (g_dumpFolder[0] != '\0')
        WriteDump(signalNumber, info, now, stamp);
    if (g_exePath[0] != '\0' && ShouldRestartAfterCrash(g_engineRunning.load(), g_startTime, now))
        Restart();
    // Blocked until the handler returns, then delivered with the default action: a core dump
    // where the system keeps them.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    ::raise(signalNumber);
}

} // namespace

void InstallCrashHandler(const CrashSetup &setup)
{
    CopyPath(setup.localDir, g_dumpFolder);
    CopyPath(setup.exePath, g_exePath);
    g_startTime = setup.startTime;
    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        g_descriptorLimit = int(qMin<rlim_t>(limit.rlim_cur, INT_MAX));
    // The first backtrace loads the unwinder, which allocates: do it now, not in the handler.
    void *frame[1];
    ::backtrace(frame, 1);

    stack_t stack{};
    stack.ss_sp = g_signalStack;
    stack.ss_size = sizeof g_signalStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Another fault inside the handler then ends the process at once instead of re-entering.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kFatalSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : kFatalSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

void SetEngineRunning(bool running)
{
    g_engineRunning.store(running);
}

bool ShouldRestartAfterCrash(bool engineRunning, qint64 startTime, qint64 now)
{
    return engineRunning && now - startTime > kRestartAfterSeconds;
}

void FormatDumpTime(qint64 seconds, char (&text)[15])
{
    constexpr qint64 kDay = 86400;
    qint64 days = seconds / kDay;
    qint64 rest = seconds % kDay;
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    // Civil date from the day count (days since 1970-01-01), in 400-year eras starting in March.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const qint64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    const qint64 fields[] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    int position = 0;
    for (int field = 0; field < 6; ++field) {
        qint64 value = fields[field];
        for (int digit = widths[field] - 1; digit >= 0; --digit) {
            text[position + digit] = char('0' + value % 10);
            value /= 10;
        }
        position += widths[field];
    }
    text[14] = '\0';
}
