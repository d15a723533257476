#include "sip/port_knocker.h"

#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kKnock("knock\0", 6);

// Name lookups run on Qt's thread pool, which needs the application object.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "test_port_knocker";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// A listener on a free loopback port that counts the datagrams reaching it.
class Listener
{
public:
    Listener() { m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0); }

    quint16 port() const { return m_socket.localPort(); }

    // Datagrams that arrive within `waitMilliseconds` of the last one.
    QList<QByteArray> received(int waitMilliseconds)
    {
        QList<QByteArray> datagrams;
        while (m_socket.hasPendingDatagrams() || m_socket.waitForReadyRead(waitMilliseconds)) {
            while (m_socket.hasPendingDatagrams())
                datagrams << m_socket.receiveDatagram().data();
        }
        return datagrams;
    }

private:
    QUdpSocket m_socket;
};

TEST(PortKnockerTest, ChoosesTheTargetHost)
{
    struct Case
    {
        const char *name;
        QString knockerHost;
        QString server;
        QString target;
    };
    const Case cases[] = {
        {"knocker host first", u"fw.example"_s, u"pbx.example"_s, u"fw.example"_s},
        {"server before its port", {}, u"pbx.example:5080"_s, u"pbx.example"_s},
        {"server without port", {}, u"pbx.example"_s, u"pbx.example"_s},
        {"nothing", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortKnocker::targetHost(c.knockerHost, c.server), c.target);
    }
}

TEST(PortKnockerTest, ReadsThePortList)
{
    struct Case
    {
        const char *name;
        QString list;
        QList<quint16> ports;
    };
    const Case cases[] = {
        {"zero, too large and a word are skipped", u"1000, 0, 70000, word, 2000"_s, {1000, 2000}},
        {"edges", u"1,65535,65536"_s, {1, 65535}},
        {"only plain decimals", u"+5, 0x10, 12abc, 1e3, -7, 080"_s, {80}},
        {"empty entries", u", ,"_s, {}},
        {"a huge number", u"99999999999999999999"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortKnocker::ports(c.list), c.ports);
    }
}

TEST(PortKnockerTest, TakesOnlyDottedAddressesAsTheyAre)
{
    struct Case
    {
        const char *name;
        QString host;
        QString address;
    };
    const Case cases[] = {
        {"dotted address", u"127.0.0.1"_s, u"127.0.0.1"_s},
        {"a name needs a lookup", u"localhost"_s, {}},
        {"leading zeros do not read back", u"127.000.0.1"_s, {}},
        {"short form does not read back", u"127.1"_s, {}},
        {"IPv6 literal", u"::1"_s, {}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QHostAddress address = PortKnocker::dottedAddress(c.host);
        EXPECT_EQ(address.isNull() ? QString() : address.toString(), c.address);
    }
}

TEST(PortKnockerTest, KnocksOncePerValidPort)
{
    EnsureApplication();
    Listener first;
    Listener second;
    Listener untouched;
    const QString list = u"%1, 0, 70000, word, %2"_s.arg(first.port()).arg(second.port());

    PortKnocker knocker;
    int sent = -1;
    EXPECT_TRUE(knocker.knockThen({}, u"127.0.0.1:5080"_s, list, [&sent](int count) { sent = count; }));
    EXPECT_EQ(sent, 2);

    EXPECT_EQ(first.received(300), QList<QByteArray>{kKnock});
    EXPECT_EQ(second.received(100), QList<QByteArray>{kKnock});
    EXPECT_TRUE(untouched.received(50).isEmpty());
}

TEST(PortKnockerTest, SendsNothingWithoutTargetOrValidPort)
{
    EnsureApplication();
    Listener listener;
    const QString port = QString::number(listener.port());
    struct Case
    {
        const char *name;
        QString host;
        QString server;
        QString list;
    };
    const Case cases[] = {
        {"no valid port", u"127.0.0.1"_s, {}, u"0, 70000, word"_s},
        {"no target host", {}, {}, port},
        {"a target host that is only a port", {}, u":5060"_s, port},
    };
    PortKnocker knocker;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int sent = -1;
        EXPECT_TRUE(knocker.knockThen(c.host, c.server, c.list, [&sent](int count) { sent = count; }));
        EXPECT_EQ(sent, 0);
    }
    EXPECT_TRUE(listener.received(200).isEmpty());
}

// A host name is looked up without blocking: the knocks and `done` come from the event loop.
TEST(PortKnockerTest, KnocksAfterLookingUpAName)
{
    EnsureApplication();
    struct Case
    {
        const char *name;
        QString host;
        int sent;
    };
    const Case cases[] = {
        {"a name that resolves", u"localhost"_s, 2},
        // Refused by Qt before any name server is asked (a blank is not allowed in a name).
        {"a name that does not resolve skips knocking", u"no such host"_s, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Listener first;
        Listener second;
        PortKnocker knocker;
        int sent = -1;
        EXPECT_FALSE(knocker.knockThen(c.host, {}, u"%1,%2"_s.arg(first.port()).arg(second.port()),
                                       [&sent](int count) { sent = count; }));
        EXPECT_TRUE(knocker.pending());
        EXPECT_EQ(sent, -1) << "nothing before the answer";
        EXPECT_TRUE(QTest::qWaitFor([&sent] { return sent >= 0; }, 10000));
        EXPECT_FALSE(knocker.pending());
        EXPECT_EQ(sent, c.sent);
        const QList<QByteArray> expected = c.sent > 0 ? QList<QByteArray>{kKnock} : QList<QByteArray>{};
        EXPECT_EQ(first.received(c.sent > 0 ? 300 : 50), expected);
        EXPECT_EQ(second.received(50), expected);
    }
}

TEST(PortKnockerTest, CancelledLookupNeitherKnocksNorFinishes)
{
    EnsureApplication();
    Listener listener;
    const QString port = QString::number(listener.port());
    int finished = 0;
    {
        PortKnocker dropped;
        dropped.knockThen(u"localhost"_s, {}, port, [&finished](int) { ++finished; });
    }
    PortKnocker knocker;
    knocker.knockThen(u"localhost"_s, {}, port, [&finished](int) { ++finished; });
    knocker.cancel();
    EXPECT_FALSE(knocker.pending());
    // Only this last knock reaches the listener.
    int sent = -1;
    knocker.knockThen(u"localhost"_s, {}, port, [&sent](int count) { sent = count; });
    ASSERT_TRUE(QTest::qWaitFor([&sent] { return sent >= 0; }, 10000));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(listener.received(300), QList<QByteArray>{kKnock});
}

} // namespace
