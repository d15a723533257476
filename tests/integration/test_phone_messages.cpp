// Instant messages on the wire: the main window and its call control on the real engine and
// the local (IP) account, against two more engines on 127.0.0.1 playing Bob and Carol, and sipp
// as a party that answers 404 or as the registrar and proxy of an account. Messages go both
// ways into the tabs of their parties, as the user types them or a remote command sends them.
#include "app/app_settings.h"
#include "sip/engine_text.h"
#include "sip/linphone_engine.h"
#include "ui/messages_dlg.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "tests/integration/phone_window.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

bool HaveSipp()
{
    return !QStringLiteral(HALCYRA_SIPP_PROGRAM).isEmpty();
}

// The top Via's port is the sender's when its host is the sender's own.
TEST(MessageSender, PortFromTheTopVia)
{
    struct Case
    {
        const char *name;
        QString host;
        QString via;
        int port;
    };
    const Case cases[] = {
        {"own host", u"127.0.0.1"_s, u"SIP/2.0/UDP 127.0.0.1:30411;branch=z9hG4bK.x;rport"_s, 30411},
        {"host names ignore case", u"Bobs-PC.lan"_s, u"SIP/2.0/TCP bobs-pc.LAN:5070;branch=z"_s, 5070},
        {"first of a list", u"192.0.2.1"_s, u"SIP/2.0/UDP 192.0.2.1:5080;branch=a, SIP/2.0/UDP 192.0.2.9:5060"_s, 5080},
        {"IPv6", u"::1"_s, u"SIP/2.0/UDP [::1]:5072;branch=z"_s, 5072},
        {"IPv6 host in brackets", u"[::1]"_s, u"SIP/2.0/UDP [::1]:5072;branch=z"_s, 5072},
        {"a proxy in between", u"192.0.2.1"_s, u"SIP/2.0/UDP 198.51.100.7:5060;branch=z"_s, 0},
        {"no port", u"192.0.2.1"_s, u"SIP/2.0/UDP 192.0.2.1;branch=z"_s, 0},
        {"port out of range", u"192.0.2.1"_s, u"SIP/2.0/UDP 192.0.2.1:70000;branch=z"_s, 0},
        {"no Via", u"192.0.2.1"_s, QString(), 0},
        {"no host", QString(), u"SIP/2.0/UDP :5070;branch=z"_s, 0},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SentByPort(row.host, row.via), row.port);
    }
}

// Two bare engines on ports of their own: each one's message reaches the other, and the sender
// is known with its port, so that an answer finds it.
TEST(MessagePorts, MessagesReachPeersOnTheirOwnPorts)
{
    EngineTest::EnsureApplication();
    EngineTest::Peer one;
    EngineTest::Peer other;
    ASSERT_TRUE(one.start(u"one"_s, 30440, 30600));
    ASSERT_TRUE(other.start(u"other"_s, one.port + 1, 30650));
    ASSERT_EQ(one.engine.sendMessage(one.account, other.uri(u"other"_s).toUtf8(), u"ping"_s), EngineStatus::Success);
    ASSERT_TRUE(
        EngineTest::IterateUntil({&one.engine, &other.engine}, [&] { return !other.reports.messages.empty(); }));
    EXPECT_EQ(other.reports.messages.front().text, u"ping"_s);
    EXPECT_EQ(other.reports.messages.front().from, one.uri(u"one"_s))
        << other.reports.messages.front().from.toStdString();

    // The answer goes to the address the message came from.
    const QByteArray back = other.reports.messages.front().from.toUtf8();
    ASSERT_EQ(other.engine.sendMessage(other.account, back, u"pong"_s), EngineStatus::Success);
    ASSERT_TRUE(EngineTest::IterateUntil({&one.engine, &other.engine}, [&] { return !one.reports.messages.empty(); }));
    EXPECT_EQ(one.reports.messages.front().text, u"pong"_s);
    EXPECT_TRUE(one.reports.undelivered.empty());
    EXPECT_TRUE(other.reports.undelivered.empty());
}

class PhoneMessagesTest : public EngineTest::PhoneWindowTest
{
protected:
    PhoneMessagesTest()
        : PhoneWindowTest({30400, 30450, 30410, 30500, 30550})
    { }

    MessagesDlg *calls() const { return control->messagesDlg(); }

    // The tab of the party "user@host[:port]", or none.
    CallTab *tabOf(const QString &key) const
    {
        for (int i = 0; i < calls()->tabCount(); ++i) {
            if (calls()->tab(i)->address == key)
                return calls()->tab(i);
        }
        return nullptr;
    }

    // The party key of a peer as the phone's tabs name it.
    static QString keyOf(const EngineTest::Peer &peer, const QString &user)
    {
        return u"%1@127.0.0.1:%2"_s.arg(user).arg(peer.port);
    }

    // What a tab shows, as plain text, whether or not it is the current tab.
    static QString shownText(const CallTab *tab)
    {
        QTextDocument document;
        document.setHtml(tab->messages);
        return document.toPlainText();
    }

    // The user selects the tab, types the text and presses Enter.
    void typeInto(CallTab *tab, const QString &text)
    {
        auto *tabs = calls()->findChild<QTabBar *>(u"tabs"_s);
        ASSERT_NE(tabs, nullptr);
        tabs->setCurrentIndex(calls()->tabIndex(tab));
        ASSERT_EQ(calls()->currentTab(), tab);
        auto *input = calls()->findChild<QPlainTextEdit *>(u"messageInput"_s);
        ASSERT_NE(input, nullptr);
        input->setPlainText(text);
        QTest::keyClick(input, Qt::Key_Return);
    }

    QString inputText() const { return calls()->findChild<QPlainTextEdit *>(u"messageInput"_s)->toPlainText(); }

    QString phoneUri() const { return u"sip:desk@127.0.0.1:%1"_s.arg(phonePort); }
};

TEST_F(PhoneMessagesTest, MessagesGoBothWaysIntoTheTabsOfTheirParties)
{
    // Bob and Carol write first: a tab opens for each, with the message, and the window comes up.
    ASSERT_EQ(bob.engine.sendMessage(bob.account, phoneUri().toUtf8(), u"hello desk"_s), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return tabOf(keyOf(bob, u"bob"_s)); }));
    EXPECT_TRUE(calls()->isVisible());
    ASSERT_EQ(carol.engine.sendMessage(carol.account, phoneUri().toUtf8(), u"carol here"_s), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return tabOf(keyOf(carol, u"carol"_s)); }));
    CallTab *bobTab = tabOf(keyOf(bob, u"bob"_s));
    CallTab *carolTab = tabOf(keyOf(carol, u"carol"_s));
    EXPECT_EQ(calls()->tabCount(), 2);
    EXPECT_TRUE(shownText(bobTab).contains(u"bob: hello desk"_s)) << shownText(bobTab).toStdString();
    EXPECT_TRUE(shownText(carolTab).contains(u"carol: carol here"_s)) << shownText(carolTab).toStdString();
    EXPECT_FALSE(shownText(bobTab).contains(u"carol here"_s));

    // The answers typed into each tab reach that tab's party only.
    typeInto(bobTab, u"hi bob"_s);
    ASSERT_TRUE(Until([&] { return !bob.reports.messages.empty(); }));
    EXPECT_EQ(bob.reports.messages.back().text, u"hi bob"_s);
    EXPECT_TRUE(inputText().isEmpty());
    typeInto(carolTab, u"hi carol"_s);
    ASSERT_TRUE(Until([&] { return !carol.reports.messages.empty(); }));
    EXPECT_EQ(carol.reports.messages.back().text, u"hi carol"_s);
    EXPECT_EQ(bob.reports.messages.size(), 1u);
    EXPECT_TRUE(shownText(bobTab).contains(u"hi bob"_s)) << shownText(bobTab).toStdString();
    EXPECT_FALSE(shownText(bobTab).contains(u"hi carol"_s));

    // A second start's "number message" goes to the party's tab too.
    EXPECT_EQ(window->acceptRemoteCommand(1, carol.uri(u"carol"_s) + u" see you"_s), 0);
    ASSERT_TRUE(Until([&] { return carol.reports.messages.size() == 2; }));
    EXPECT_EQ(carol.reports.messages.back().text, u"see you"_s);
    EXPECT_EQ(calls()->tabCount(), 2);
    EXPECT_TRUE(shownText(carolTab).contains(u"see you"_s)) << shownText(carolTab).toStdString();

    // Nothing was reported undelivered, and nothing the phone sent came back to it.
    QCoreApplication::sendPostedEvents();
    for (const CallTab *tab : {bobTab, carolTab})
        EXPECT_FALSE(shownText(tab).contains(u"not delivered"_s)) << shownText(tab).toStdString();
    EXPECT_EQ(calls()->tabCount(), 2);
}

// In quiet mode a message that comes while the main window is hidden waits in the hidden call
// window, which comes up with the main window.
TEST_F(PhoneMessagesTest, QuietModeKeepsAMessageForTheMainWindow)
{
    appSettings().silent = true;
    ASSERT_FALSE(window->isVisible());
    ASSERT_EQ(bob.engine.sendMessage(bob.account, phoneUri().toUtf8(), u"psst"_s), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return tabOf(keyOf(bob, u"bob"_s)); }));
    CallTab *tab = tabOf(keyOf(bob, u"bob"_s));
    EXPECT_FALSE(calls()->isVisible());
    EXPECT_TRUE(tab->unread);
    EXPECT_TRUE(shownText(tab).contains(u"bob: psst"_s)) << shownText(tab).toStdString();

    window->bringToFront();
    EXPECT_TRUE(calls()->isVisible());
    EXPECT_FALSE(tab->unread);
}

// Text that looks like markup, with line breaks, is shown and sent as it was written.
TEST_F(PhoneMessagesTest, MarkupAndLineBreaksStayText)
{
    const QString text = u"a < b & c > d\n<b>not bold</b> &amp; %1\n<a href=\"x\">link</a>"_s;
    ASSERT_EQ(bob.engine.sendMessage(bob.account, phoneUri().toUtf8(), text), EngineStatus::Success);
    ASSERT_TRUE(Until([&] { return tabOf(keyOf(bob, u"bob"_s)); }));
    CallTab *tab = tabOf(keyOf(bob, u"bob"_s));
    ASSERT_EQ(calls()->currentTab(), tab);
    const auto *list = calls()->findChild<QTextBrowser *>(u"messageList"_s);
    ASSERT_NE(list, nullptr);
    const QString shown = list->toPlainText();
    EXPECT_TRUE(shown.contains(u"bob: "_s + text)) << shown.toStdString();
    // Nothing became a link or bold text.
    EXPECT_FALSE(list->toHtml().contains(u"<a href"_s));
    EXPECT_FALSE(list->document()->toHtml().contains(u"font-weight:700;\">not bold"_s));

    typeInto(tab, text);
    ASSERT_TRUE(Until([&] { return !bob.reports.messages.empty(); }));
    EXPECT_EQ(bob.reports.messages.back().text, text);
    EXPECT_TRUE(list->toPlainText().endsWith(text)) << list->toPlainText().toStdString();
}

// A party that answers 404: the tab the message went from says it was not delivered.
TEST_F(PhoneMessagesTest, UndeliveredMessageIsShownInItsTab)
{
    if (!HaveSipp())
        GTEST_SKIP() << "sipp is not installed";
    EngineTest::SippPeer dave(u"uas_message_reply.xml"_s, {u"-key"_s, u"reply"_s, u"404"_s});
    ASSERT_TRUE(dave.start(30420)) << dave.logs().toStdString();
    const QString key = u"dave@127.0.0.1:%1"_s.arg(dave.port());
    // The Message button of the Phone page opens the tab; the user types.
    ASSERT_TRUE(control->openMessage(u"sip:"_s + key, false, window.get()));
    CallTab *tab = tabOf(key);
    ASSERT_NE(tab, nullptr);
    typeInto(tab, u"are you there?"_s);
    ASSERT_TRUE(Until([&] { return shownText(tab).contains(u"Message not delivered"_s); }, 15000))
        << shownText(tab).toStdString();
    EXPECT_EQ(dave.waitForExit(10000), 0) << dave.logs().toStdString();
    EXPECT_TRUE(shownText(tab).contains(u"are you there?"_s));
    // liblinphone writes no port into the Request-URI; the request found the port all the same.
    EXPECT_TRUE(dave.messages().contains(u"MESSAGE sip:dave@127.0.0.1 SIP/2.0"_s)) << dave.messages().toStdString();
    EXPECT_EQ(calls()->tabCount(), 1);
}

// A message that cannot leave is never dropped unseen: its tab says why.
TEST_F(PhoneMessagesTest, MessagesThatCannotLeaveAreShown)
{
    // An address that is no address, from a second start.
    EXPECT_EQ(window->acceptRemoteCommand(1, u"sip:bob@@127.0.0.1 hello"_s), 0);
    ASSERT_EQ(calls()->tabCount(), 1);
    EXPECT_TRUE(shownText(calls()->tab(0)).contains(EngineErrorText(EngineStatus::InvalidUri)))
        << shownText(calls()->tab(0)).toStdString();
    EXPECT_FALSE(shownText(calls()->tab(0)).contains(u"hello"_s));

    // No account left to send from: the typed text stays in the input.
    ASSERT_TRUE(control->openMessage(bob.uri(u"bob"_s), false, window.get()));
    CallTab *tab = tabOf(keyOf(bob, u"bob"_s));
    ASSERT_NE(tab, nullptr);
    appSettings().enableLocalAccount = false;
    window->engineControl().AddLocalAccount();
    ASSERT_LT(window->engineControl().localAccountId(), 0);
    typeInto(tab, u"anyone?"_s);
    EXPECT_TRUE(shownText(tab).contains(EngineErrorText(EngineStatus::AccountNotFound)))
        << shownText(tab).toStdString();
    EXPECT_EQ(inputText(), u"anyone?"_s);

    // An empty text sends nothing and shows nothing.
    const QString before = shownText(tab);
    typeInto(tab, u"  \n "_s);
    EXPECT_EQ(shownText(tab), before);
    EngineTest::RunEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(bob.reports.messages.empty());
}

// The phone on an account registered at sipp, which is also its proxy.
class PhoneAccountMessagesTest : public PhoneMessagesTest
{
protected:
    void useAccountAt(int port)
    {
        AccountConfig &account = appSettings().account;
        account.username = u"alice"_s;
        account.domain = u"sip.test"_s;
        account.server = u"127.0.0.1:%1"_s.arg(port);
        account.proxy = account.server;
        account.displayName = u"Alice"_s;
        appSettings().accountId = 1;
        window->engineControl().StartAccount();
    }

    // The Call-IDs of the MESSAGE requests sipp received with this body (a retransmission is
    // the same request).
    static QSet<QString> messagesWithBody(const QString &log, const QString &body)
    {
        QSet<QString> found;
        static const QRegularExpression request(u"^MESSAGE sip:"_s, QRegularExpression::MultilineOption);
        static const QRegularExpression callId(
            u"^Call-ID: *(\\S+)"_s, QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        QRegularExpressionMatchIterator starts = request.globalMatch(log);
        while (starts.hasNext()) {
            const qsizetype from = starts.next().capturedStart();
            const qsizetype blank = log.indexOf(u"\n\n"_s, from);
            const qsizetype crlfBlank = log.indexOf(u"\r\n\r\n"_s, from);
            const qsizetype headersEnd = crlfBlank >= 0 && (blank < 0 || crlfBlank < blank) ? crlfBlank : blank;
            if (headersEnd < 0)
                continue;
            const QString headers = log.mid(from, headersEnd - from);
            const QString rest = log.mid(headersEnd).trimmed();
            if (!rest.startsWith(body))
                continue;
            const QRegularExpressionMatch id = callId.match(headers);
            if (id.hasMatch())
                found.insert(id.captured(1));
        }
        return found;
    }
};

// "bob hello" from a second start puts one MESSAGE with the body "hello" on the wire, sent
// once the account is registered.
TEST_F(PhoneAccountMessagesTest, RemoteCommandSendsOneMessage)
{
    if (!HaveSipp())
        GTEST_SKIP() << "sipp is not installed";
    // The registration, "hello" and a last message that marks the end of what was sent.
    EngineTest::SippPeer server(u"uas_message_reply.xml"_s, {u"-key"_s, u"reply"_s, u"200"_s, u"-m"_s, u"3"_s});
    ASSERT_TRUE(server.start(30420)) << server.logs().toStdString();
    useAccountAt(server.port());
    EXPECT_EQ(window->acceptRemoteCommand(1, u"bob hello"_s), 0);
    ASSERT_TRUE(Until([&] { return server.messages().contains(u"\nhello"_s); }, 15000)) << server.logs().toStdString();
    EXPECT_EQ(window->acceptRemoteCommand(1, u"bob done"_s), 0);
    ASSERT_TRUE(Until([&] { return server.messages().contains(u"\ndone"_s); })) << server.logs().toStdString();

    CallTab *tab = tabOf(u"bob@sip.test"_s);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(shownText(tab).contains(u"Alice: hello"_s)) << shownText(tab).toStdString();
    window->engineControl().StopEngine();
    EXPECT_EQ(server.waitForExit(15000), 0) << server.logs().toStdString();
    const QString log = server.messages();
    EXPECT_EQ(messagesWithBody(log, u"hello"_s).size(), 1) << log.toStdString();
    EXPECT_EQ(messagesWithBody(log, u"done"_s).size(), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(u"MESSAGE sip:bob@sip.test SIP/2.0"_s)) << log.toStdString();
    EXPECT_FALSE(shownText(tab).contains(u"not delivered"_s)) << shownText(tab).toStdString();
}

} // namespace
