/*
 * Checks the URL helpers against fixed tables: percent-encoding of text, expansion of account
 * placeholders from settings, expansion of call placeholders from a parsed SIP address, and the
 * shortcut URL that runs both. Each table-driven test loops over named cases under SCOPED_TRACE,
 * so a failing row names itself. Wherever a time argument exists, a fixed seconds value is passed,
 * so {time} expands to known digits. One test omits it and bounds the result by the clock instead.
 * The shortcut cases also pin the order: account placeholders first, call data afterwards.
 */
#include "sip/url_actions.h"

#include "app/app_settings.h"
#include "sip/sip_address.h"

#include "tests/unit/qt_printers.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fixed seconds value passed as the time argument, so every expected {time} expansion reads
// exactly these digits.
constexpr qint64 kNow = 1700000000;

// Builds settings with a single account; accountId defaults to 1, and cases pass 0 to show that a
// zero id makes the filled-in account fields count as absent.
AppSettings WithAccount(const QString &server, const QString &username, const QString &password, int accountId = 1)
{
    AppSettings settings;
    settings.accountId = accountId;
    settings.account.server = server;
    settings.account.username = username;
    settings.account.password = password;
    return settings;
}

// Only ASCII letters, digits and the six marks !'()*~ pass through unchanged. Every other byte,
// hyphen, full stop and underscore included, becomes a percent sign and two lowercase hex digits.
// Non-ASCII text is encoded byte by byte from its UTF-8 form, so ö becomes %c3%b6 and the euro
// sign three escapes.
TEST(UrlEncodeTest, KeepsLettersDigitsAndSixMarksOnly)
{
    struct Case
    {
        const char *name;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"empty", u""_s, u""_s},
        {"letters and digits", u"AZaz09"_s, u"AZaz09"_s},
        {"the kept marks", u"!'()*~"_s, u"!'()*~"_s},
        {"hyphen", u"-"_s, u"%2d"_s},
        {"full stop", u"j.doe"_s, u"j%2edoe"_s},
        {"underscore", u"_"_s, u"%5f"_s},
        {"blank", u"a b"_s, u"a%20b"_s},
        {"ampersand and slash", u"Tom & Jerry/Sales"_s, u"Tom%20%26%20Jerry%2fSales"_s},
        {"URL syntax", u"?=#%+:@"_s, u"%3f%3d%23%25%2b%3a%40"_s},
        {"braces", u"{user}"_s, u"%7buser%7d"_s},
        {"two-byte UTF-8", u"Jörg"_s, u"J%c3%b6rg"_s},
        {"three-byte UTF-8", u"€"_s, u"%e2%82%ac"_s},
        {"four-byte UTF-8", u"\U0001F600"_s, u"%f0%9f%98%80"_s},
        {"control characters", u"a\tb\n"_s, u"a%09b%0a"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlEncode(c.text), c.expected);
    }
}

// {server} is inserted as written, {username} and {password} are percent-encoded, {md5_password}
// is lowercase hex of the MD5 of the password's UTF-8 bytes, and {time} is the given seconds.
// Names match exactly and case-sensitively. Call placeholders stay untouched. With accountId 0 the
// server becomes localhost and the other account values become empty.
TEST(UrlPlaceholdersTest, AccountSet)
{
    struct Case
    {
        const char *name;
        AppSettings settings;
        QString text;
        QString expected;
    };
    // The full stop in the user name and the blank in the password show the encoding at work, e.g.
    // j.doe becomes j%2edoe and pass word becomes pass%20word.
    const AppSettings account = WithAccount(u"sip.example.com:5060"_s, u"j.doe"_s, u"pass word"_s);
    const Case cases[] = {
        {"server as it is", account, u"http://{server}/"_s, u"http://sip.example.com:5060/"_s},
        {"encoded user name", account, u"u={username}"_s, u"u=j%2edoe"_s},
        {"encoded password", account, u"p={password}"_s, u"p=pass%20word"_s},
        {"MD5 of the password", account, u"{md5_password}"_s, u"4a9fe5ec13eb5e8517b13e3a55041b73"_s},
        {"MD5 of UTF-8 bytes", WithAccount(u"h"_s, u"u"_s, u"pässwörd"_s), u"{md5_password}"_s,
         u"12841e4ba5e37d2fbfc78458c6714ade"_s},
        {"MD5 of an empty password", WithAccount(u"h"_s, u"u"_s, u""_s), u"[{md5_password}][{password}]"_s,
         u"[d41d8cd98f00b204e9800998ecf8427e][]"_s},
        {"time in seconds", account, u"t={time}"_s, u"t=1700000000"_s},
        {"every occurrence", account, u"{username}{time}{username}{time}"_s, u"j%2edoe1700000000j%2edoe1700000000"_s},
        {"case-sensitive", account, u"{Server}{USERNAME}{ time }"_s, u"{Server}{USERNAME}{ time }"_s},
        {"call placeholders left alone", account, u"{user}{callerid}{domain}"_s, u"{user}{callerid}{domain}"_s},
        {"no account: server is localhost, the rest vanish",
         WithAccount(u"sip.example.com"_s, u"j.doe"_s, u"secret"_s, 0),
         u"http://{server}/?u={username}&p={password}&m={md5_password}&t={time}"_s,
         u"http://localhost/?u=&p=&m=&t=1700000000"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandAccountPlaceholders(c.text, c.settings, kNow), c.expected);
    }
}

// From the parsed remote address, {callerid} and {name} take the display name, {user} and {number}
// the user part, and {domain} the host with its port, all percent-encoded. URI parameters such as
// transport do not appear. Here {server} is localhost and {time} the given seconds. Without a
// display name, {callerid} falls back to the user and {name} is empty. An empty address empties
// all call placeholders.
TEST(UrlPlaceholdersTest, CallSet)
{
    struct Case
    {
        const char *name;
        QString remote;
        QString expected;
    };
    // One template holding all seven placeholders, separated by bars, so each case shows every
    // value at once.
    const QString text = u"{server}|{time}|{callerid}|{user}|{number}|{domain}|{name}"_s;
    const Case cases[] = {
        {"full address", u"\"Tom & Jerry/Sales\" <sip:j.doe@pbx.example.com:5061;transport=tcp>"_s,
         u"localhost|1700000000|Tom%20%26%20Jerry%2fSales|j%2edoe|j%2edoe|pbx%2eexample%2ecom%3a5061|"
         u"Tom%20%26%20Jerry%2fSales"_s},
        {"no display name: caller id is the user", u"sip:200@10.0.0.1"_s,
         u"localhost|1700000000|200|200|200|10%2e0%2e0%2e1|"_s},
        {"non-ASCII name", u"\"Jörg\" <sip:joerg@h>"_s, u"localhost|1700000000|J%c3%b6rg|joerg|joerg|h|J%c3%b6rg"_s},
        {"no call removes the call placeholders", u""_s, u"localhost|1700000000|||||"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandCallPlaceholders(text, ParseSipAddress(c.remote), kNow), c.expected);
    }
}

// Without a time argument, {time} comes from the clock. Reading the clock before and after the
// call bounds the result, so the check still holds if a second ticks over during the call.
TEST(UrlPlaceholdersTest, TimeIsTheCurrentTimeWhenNotGiven)
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // {} is an empty parsed address. Only {time} is in the text, so the whole result parses as an
    // integer.
    const qint64 expanded = ExpandCallPlaceholders(u"{time}"_s, {}).toLongLong();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_GE(expanded, before);
    EXPECT_LE(expanded, after);
}

TEST(ShortcutUrlTest, AccountThenCurrentCall)
{
    struct Case
    {
        const char *name;
        AppSettings settings;
        QString remote;
        QString expected;
    };
    // One template mixing account and call placeholders, so each case shows which side supplied
    // which value.
    const QString text = u"https://{server}/crm?agent={username}&key={md5_password}&from={callerid}"
                         u"&num={number}&dom={domain}&name={name}&t={time}"_s;
    const AppSettings account = WithAccount(u"pbx.example.com"_s, u"j.doe"_s, u"pass word"_s);
    const Case cases[] = {
        {"with a call", account, u"\"Ann\" <sip:+4930123@carrier.example:5080>"_s,
         u"https://pbx.example.com/crm?agent=j%2edoe&key=4a9fe5ec13eb5e8517b13e3a55041b73&from=Ann"
         u"&num=%2b4930123&dom=carrier%2eexample%3a5080&name=Ann&t=1700000000"_s},
        {"without a call", account, u""_s,
         u"https://pbx.example.com/crm?agent=j%2edoe&key=4a9fe5ec13eb5e8517b13e3a55041b73&from="
         u"&num=&dom=&name=&t=1700000000"_s},
        {"without an account or a call", AppSettings(), u""_s,
         u"https://localhost/crm?agent=&key=&from=&num=&dom=&name=&t=1700000000"_s},
        // A caller's name is filled in after the account: written as a placeholder, it must not
        // bring in the account's secrets.
        {"a caller cannot name a placeholder", account, u"\"{password}\" <sip:{username}@h>"_s,
         u"https://pbx.example.com/crm?agent=j%2edoe&key=4a9fe5ec13eb5e8517b13e3a55041b73"
         u"&from=%7bpassword%7d&num=%7busername%7d&dom=h&name=%7bpassword%7d&t=1700000000"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ShortcutUrl receives the raw remote text and parses it itself, unlike the call-set test,
        // which passes an already parsed address.
        EXPECT_EQ(ShortcutUrl(text, c.settings, c.remote, kNow), c.expected);
    }
}

} // namespace
