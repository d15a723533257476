/*
 * Checks the helpers that turn engine status codes, durations and raw engine byte strings into
 * display text, along with the error box and URL opener built on them. Table-driven cases pair
 * each input with the exact string expected, and SCOPED_TRACE names the failing row. Tests that
 * touch widgets or desktop services drive them from inside the test: a timer closes the modal
 * error box, and a URL handler registered for a test-only scheme catches what OpenUrl hands over.
 */
#include "sip/engine_text.h"

#include "app/translation.h"
#include "ui/engine_error_box.h"

#include "tests/unit/qt_printers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// AddGlobalTestEnvironment registers the environment with gtest, which owns it from then on; the
// pointer is kept only so the call runs during static initialisation, hence [[maybe_unused]].
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

TEST(EngineTextTest, ShowsTheEngineTextWithoutItsSymbol)
{
    struct Case
    {
        const char *name;
        int status;
        QString expected;
    };
    // Named engine statuses and SIP response codes map to fixed phrases; a code without a phrase,
    // including negative and far out-of-range ones, falls back to "Unknown error" and the number,
    // as 499 gives "Unknown error 499".
    const Case cases[] = {
        {"invalid URI", EngineStatus::InvalidUri, u"Invalid number"_s},
        {"invalid request URI", EngineStatus::InvalidRequestUri, u"Invalid number"_s},
        {"account not found", EngineStatus::AccountNotFound, u"Account or credential not found"_s},
        {"account disabled", EngineStatus::AccountDisabled, u"Account or credential is disabled"_s},
        {"URI too long", EngineStatus::UriTooLong, u"URI is too long"_s},
        {"SIP busy", 486, u"Busy Here"_s},
        {"SIP not found", 404, u"Not Found"_s},
        {"SIP decline", 603, u"Decline"_s},
        {"SIP call leg", 481, u"Call/Transaction Does Not Exist"_s},
        {"SIP code without a phrase", 499, u"Unknown error 499"_s},
        {"negative", -5, u"Unknown error -5"_s},
        {"far outside", 99999, u"Unknown error 99999"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EngineErrorText(c.status), c.expected);
    }
}

TEST(EngineTextTest, EveryTextIsShortAndBare)
{
    // Sweeps every code from -10 to 1999, so the fallback text is checked along with the named
    // ones.
    for (int status = -10; status < 2000; ++status) {
        SCOPED_TRACE(status);
        const QString text = EngineErrorText(status);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_LE(text.size(), 80);
        EXPECT_FALSE(text.contains(u'(')) << text.toStdString();
        EXPECT_FALSE(text.endsWith(u' ')) << text.toStdString();
    }
}

TEST(EngineTextTest, TranslatesTheText)
{
    // Skips rather than fails when no language pack loads, since the expected translation cannot
    // be known then.
    if (!LoadLanguagePack())
        GTEST_SKIP() << "no language pack built in";
    const QString busy = EngineErrorText(486);
    // Both texts are taken while the pack is loaded, and the pack is freed before the checks,
    // which need only the two strings.
    const QString expected = Translate(u"Busy Here"_s);
    FreeLanguagePack();
    EXPECT_EQ(busy, expected);
    // Without this, a pack that leaves the phrase untranslated would let the equality above pass
    // trivially.
    EXPECT_NE(busy, u"Busy Here"_s);
}

TEST(EngineTextTest, FormatsDurations)
{
    struct Case
    {
        int seconds;
        bool showZero;
        QString expected;
    };
    // Zero or negative seconds give an empty string unless showZero asks for "0:00". Minutes stay
    // unpadded until hours appear: 3725 seconds is 1 hour, 2 minutes and 5 seconds, shown as
    // "1:02:05".
    const Case cases[] = {
        {0, false, u""_s},           {0, true, u"0:00"_s},        {5, false, u"0:05"_s},
        {59, false, u"0:59"_s},      {60, false, u"1:00"_s},      {3599, false, u"59:59"_s},
        {3600, false, u"1:00:00"_s}, {3725, false, u"1:02:05"_s}, {36000, true, u"10:00:00"_s},
        {-3, false, u""_s},          {-3, true, u"0:00"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FormatDuration(c.seconds, c.showZero), c.expected);
    }
}

TEST(EngineTextTest, ConvertsEngineStrings)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool utf8;
        QString expected;
    };
    // With utf8 false, bytes that form valid UTF-8 are still read as UTF-8, and other bytes are
    // read as 8-bit Windows-1252 text, as the euro sign case shows. With utf8 true, invalid bytes
    // become U+FFFD. Decoding stops at the first NUL byte.
    const Case cases[] = {
        {"ASCII", "abc", true, u"abc"_s},
        {"UTF-8", "j\xc3\xb6rg", true, u"j\u00f6rg"_s},
        {"status text in UTF-8", "j\xc3\xb6rg", false, u"j\u00f6rg"_s},
        {"status text in 8 bits",
         "Besch\xe4"
         "ftigt",
         false, u"Besch\u00e4ftigt"_s},
        {"Windows-1252 euro sign", "\x80 5", false, u"\u20ac 5"_s},
        {"broken UTF-8",
         "Besch\xe4"
         "ftigt",
         true, u"Besch\ufffdftigt"_s},
        {"ends at NUL", QByteArray("ab\0cd", 5), true, u"ab"_s},
        {"empty", QByteArray(), false, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FromEngineString(c.bytes, c.utf8), c.expected);
    }
    // The output is UTF-8: two bytes for ö and three for the euro sign.
    EXPECT_EQ(ToEngineString(u"j\u00f6rg \u20ac"_s), QByteArray("j\xc3\xb6rg \xe2\x82\xac"));
}

TEST(EngineTextTest, TextFromTheNetworkBecomesOneLine)
{
    struct Case
    {
        const char *name;
        QString text;
        QString expected;
    };
    // Controls (C0, DEL, C1), line ends and the Unicode line and paragraph separators each become
    // a blank. Runs of blanks collapse to one and the ends are trimmed, so an escape sequence
    // keeps only its printable tail. Markup and U+FFFD pass through untouched.
    const Case cases[] = {
        {"plain", u"Busy Here"_s, u"Busy Here"_s},
        {"markup stays text", u"<b>x</b>"_s, u"<b>x</b>"_s},
        {"escape sequence", u"Red\u001b[31m!"_s, u"Red [31m!"_s},
        {"C0 controls, DEL and C1", u"a\u0001b\u007fc\u0085d\u009be"_s, u"a b c d e"_s},
        {"line ends and separators", u"one\r\ntwo\u2028three\u2029four"_s, u"one two three four"_s},
        {"tabs and runs of blanks", u"\t a  \t b \u0007"_s, u"a b"_s},
        {"only controls", u"\u0000\u0007\u001b"_s, QString()},
        {"replacement characters stay", u"Bad \ufffd"_s, u"Bad \ufffd"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OneLineText(c.text), c.expected);
    }
}

TEST(EngineErrorBoxTest, ShowsNothingForSuccess)
{
    EXPECT_FALSE(ShowEngineError(EngineStatus::Success));
}

TEST(EngineErrorBoxTest, ShowsTheTextWithAnOkButton)
{
    // The test relies on ShowEngineError blocking while its box is modal. The timer fires every 10
    // ms from the box's event loop, records the box and clicks Ok; without that click the call
    // would not return.
    QString shownText;
    int buttons = -1;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Ticks before the box appears find no modal QMessageBox and do nothing.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shownText = box->text();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    EXPECT_TRUE(ShowEngineError(EngineStatus::InvalidUri));
    EXPECT_EQ(shownText, u"Invalid number"_s);
    EXPECT_EQ(buttons, 1);
}

// QDesktopServices::setUrlHandler invokes the slot by its name, so open must be a slot and the
// class needs Q_OBJECT.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

TEST(OpenUrlTest, HandsTheUrlToTheDesktop)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"halcyratest"_s, &catcher, "open");
    OpenUrl(u"halcyratest://host/path?q=1"_s);
    // An empty string must hand nothing to the desktop, which the single-entry check below
    // confirms.
    OpenUrl(QString());
    // Unregistered before the assertions, so the global handler no longer points at catcher if an
    // ASSERT leaves the test early.
    QDesktopServices::unsetUrlHandler(u"halcyratest"_s);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(), QUrl(u"halcyratest://host/path?q=1"_s));
}

} // namespace

#include "test_engine_text.moc"
