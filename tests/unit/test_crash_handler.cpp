#include "app/crash_handler.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(CrashHandlerTest, NamesTheDumpAfterTheCalendarTime)
{
    struct Case
    {
        const char *name;
        qint64 seconds;
        const char *expected;
    };
    const Case cases[] = {
        {"epoch", 0, "19700101000000"},
        {"last second of a day", 86399, "19700101235959"},
        {"before the epoch", -1, "19691231235959"},
        {"leap day of a year divisible by 400", 951782400, "20000229000000"},
        {"day after it", 951868800, "20000301000000"},
        {"leap day", 1709208000 + 3723, "20240229130203"},
        {"new year's eve", 1704067199, "20231231235959"},
        {"no leap day in 2100", 4107542400, "21000301000000"},
        {"last second of 9999", 253402300799, "99991231235959"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[15];
        FormatDumpTime(c.seconds, text);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(CrashHandlerTest, AgreesWithTheCalendarOverManyYears)
{
    // Steps of a prime number of seconds visit every month, hour and minute over the years.
    for (qint64 seconds = -86400LL * 365 * 3; seconds < 86400LL * 365 * 140; seconds += 86400LL * 13 + 3607) {
        char text[15];
        FormatDumpTime(seconds, text);
        const QString expected
            = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyyMMddHHmmss"));
        ASSERT_EQ(QString::fromLatin1(text), expected) << seconds;
    }
}

TEST(CrashHandlerTest, RestartsOnlyAfterTenSecondsWithTheEngineRunning)
{
    struct Case
    {
        const char *name;
        bool engineRunning;
        qint64 secondsSinceStart;
        bool expected;
    };
    const Case cases[] = {
        {"engine running, long since start", true, 3600, true},
        {"engine running, eleven seconds", true, 11, true},
        {"engine running, exactly ten seconds", true, 10, false},
        {"engine running, just started", true, 0, false},
        {"engine stopped, long since start", false, 3600, false},
        {"clock set back before the start", true, -100, false},
    };
    const qint64 start = 1700000000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShouldRestartAfterCrash(c.engineRunning, start, start + c.secondsSinceStart), c.expected);
    }
}

} // namespace
