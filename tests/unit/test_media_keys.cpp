/*
 * Drives MediaKeys over a private D-Bus bus, acting as a desktop media-key client. Each test opens
 * a player connection and a client connection, both named after the test. The test enables
 * MediaKeys and waits for the asynchronous name claim. Then it calls MPRIS methods or reads
 * properties through the Properties interface, and checks the mediaKey and raiseRequested signals,
 * the PropertiesChanged broadcasts and the bus-side name ownership. The client and the player live
 * in one process, so every blocking call must keep the event loop running.
 */
#include "app/media_keys.h"

#include "tests/unit/private_bus.h"
#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// These are the MPRIS root and player interface names, plus the standard D-Bus properties
// interface used for Get and for PropertiesChanged.
const QString kRoot = u"org.mpris.MediaPlayer2"_s;
const QString kPlayer = u"org.mpris.MediaPlayer2.Player"_s;
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;

using TestBus::PrivateBus;

// Google Test takes ownership of the environment and sets it up before any test runs. The variable
// exists only to run the registration at static initialization.
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Values read over D-Bus arrive wrapped in QDBusVariant. Unwrapping them lets a test compare them
// directly against a plain QString or bool, and other values pass through unchanged.
QVariant Unwrapped(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

// Records the player's PropertiesChanged signals as a desktop's media-key daemon sees them.
class PropertiesRecorder : public QObject
{
    Q_OBJECT

public:
    // Each entry is one signal: the interface that changed and its changed properties, already
    // unwrapped.
    std::vector<std::pair<QString, QVariantMap>> changes;

public Q_SLOTS:
    // This is a real slot because it is connected with the string-based SLOT macro, which is why
    // the class carries Q_OBJECT and the file includes its moc output. The invalidated-properties
    // list is ignored.
    void changed(const QString &interface, const QVariantMap &values, const QStringList &)
    {
        QVariantMap plain;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            plain.insert(it.key(), Unwrapped(it.value()));
        changes.emplace_back(interface, plain);
    }
};

namespace {

class MediaKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the daemon the whole test is skipped rather than failed.
        if (!PrivateBus::daemonInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_FALSE(PrivateBus::address().isEmpty());
        m_client = connectBus(u"client"_s);
        ASSERT_TRUE(m_client.isConnected());
    }

    void TearDown() override
    {
        // Every named connection is dropped, so a later test cannot be handed a connection still
        // registered under an old name.
        for (const QString &name : m_connections)
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection connectBus(const QString &role)
    {
        // Qt returns an existing connection when the name is already in use, so the role and test
        // name keep each connection separate. Two players in one test get two distinct connections
        // this way.
        const QString name = u"media-keys-"_s + role + u'-'
            + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_connections.push_back(name);
        return QDBusConnection::connectToBus(PrivateBus::address(), name);
    }

    // The player answers from this process, so the event loop runs while the client waits.
    QDBusMessage call(const QString &service, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, MediaKeys::objectPath(), interface, method);
        message.setArguments(arguments);
        // A 5000 ms timeout bounds each call, so a missing handler shows up as an error reply
        // instead of a hang.
        return m_client.call(message, QDBus::BlockWithGui, 5000);
    }

    QVariant property(const QString &service, const QString &interface, const QString &name)
    {
        const QDBusMessage reply = call(service, kProperties, u"Get"_s, {interface, name});
        // An error reply or an empty reply gives an invalid QVariant, which never equals an
        // expected value.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return Unwrapped(reply.arguments().constFirst());
    }

    // The bus daemon reports the unique connection name that owns the well-known name. If nobody
    // owns it, the failed reply yields an empty string.
    QString owner(const QString &name) { return m_client.interface()->serviceOwner(name).value(); }

    static bool waitForName(MediaKeys &keys)
    {
        // The name is claimed asynchronously, so this polls with the event loop running until
        // serviceName is filled in or the default timeout passes.
        return QTest::qWaitFor([&] { return !keys.serviceName().isEmpty(); });
    }

    // An unnamed placeholder, never connected. SetUp replaces it.
    QDBusConnection m_client{QString()};
    std::vector<QString> m_connections;
};

TEST_F(MediaKeysTest, ClaimsItsNameAndDescribesItself)
{
    const QDBusConnection bus = connectBus(u"player"_s);
    MediaKeys keys(bus);
    // The spy is attached before enabling, so the single expected emission cannot be missed.
    QSignalSpy named(&keys, &MediaKeys::serviceNameChanged);
    ASSERT_TRUE(keys.setEnabled(true));
    ASSERT_TRUE(waitForName(keys));
    EXPECT_EQ(keys.serviceName(), u"org.mpris.MediaPlayer2.halcyra"_s);
    EXPECT_EQ(named.count(), 1);
    // The well-known name must belong to the player's own connection, not just to some connection.
    EXPECT_EQ(owner(keys.serviceName()), bus.baseService());

    struct Case
    {
        QString interface;
        QString name;
        QVariant expected;
    };
    // PlaybackStatus starts as Stopped before any call. Next and Previous are advertised as
    // unavailable, although the player still answers them.
    const Case cases[] = {
        {kRoot, u"Identity"_s, u"Halcyra"_s},
        {kRoot, u"DesktopEntry"_s, u"halcyra"_s},
        {kRoot, u"CanQuit"_s, false},
        {kRoot, u"CanRaise"_s, true},
        {kPlayer, u"PlaybackStatus"_s, u"Stopped"_s},
        {kPlayer, u"CanPlay"_s, true},
        {kPlayer, u"CanPause"_s, true},
        {kPlayer, u"CanControl"_s, true},
        {kPlayer, u"CanGoNext"_s, false},
        {kPlayer, u"CanGoPrevious"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(property(keys.serviceName(), c.interface, c.name), c.expected);
    }
}

TEST_F(MediaKeysTest, PlayerCommandsBecomeMediaKeys)
{
    MediaKeys keys(connectBus(u"player"_s));
    std::vector<MediaKey> pressed;
    int raised = 0;
    // Each media key is collected in order, so a method that emitted twice, or the wrong key,
    // would be caught.
    QObject::connect(&keys, &MediaKeys::mediaKey, [&](MediaKey key) { pressed.push_back(key); });
    QObject::connect(&keys, &MediaKeys::raiseRequested, [&] { ++raised; });
    ASSERT_TRUE(keys.setEnabled(true));
    ASSERT_TRUE(waitForName(keys));

    const std::pair<QString, MediaKey> cases[] = {
        {u"PlayPause"_s, MediaKey::PlayPause}, {u"Play"_s, MediaKey::Play}, {u"Pause"_s, MediaKey::Pause},
        {u"Stop"_s, MediaKey::Stop},           {u"Next"_s, MediaKey::Next}, {u"Previous"_s, MediaKey::Previous},
    };
    for (const auto &[method, key] : cases) {
        SCOPED_TRACE(method.toStdString());
        pressed.clear();
        const QDBusMessage reply = call(keys.serviceName(), kPlayer, method);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // Exactly one key per method call. The blocking call returns only after the handler ran in
        // this process.
        ASSERT_EQ(pressed.size(), 1u);
        EXPECT_EQ(pressed.front(), key);
    }

    pressed.clear();
    // pressed is cleared first, so the checks below confirm that Raise, Quit and Seek emit no
    // media key.
    EXPECT_EQ(call(keys.serviceName(), kRoot, u"Raise"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(raised, 1);
    // The desktop cannot end the phone, and seeking means nothing to a call.
    EXPECT_EQ(call(keys.serviceName(), kRoot, u"Quit"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(keys.serviceName(), kPlayer, u"Seek"_s, {qlonglong(1000)}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(pressed.empty());
}

TEST_F(MediaKeysTest, PlaybackStatusFollowsTheCall)
{
    MediaKeys keys(connectBus(u"player"_s));
    ASSERT_TRUE(keys.setEnabled(true));
    ASSERT_TRUE(waitForName(keys));
    PropertiesRecorder recorder;
    // The client subscribes to the player's PropertiesChanged signal, the same way a desktop
    // media-key daemon would.
    ASSERT_TRUE(m_client.connect(keys.serviceName(), MediaKeys::objectPath(), kProperties, u"PropertiesChanged"_s,
                                 &recorder, SLOT(changed(QString, QVariantMap, QStringList))));

    keys.setCallActive(true);
    // The first change must produce exactly one signal that carries only PlaybackStatus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.changes.size() == 1; }));
    EXPECT_EQ(recorder.changes[0].first, kPlayer);
    EXPECT_EQ(recorder.changes[0].second, (QVariantMap{{u"PlaybackStatus"_s, u"Playing"_s}}));
    EXPECT_EQ(property(keys.serviceName(), kPlayer, u"PlaybackStatus"_s), u"Playing"_s);

    // Repeating the state announces nothing.
    keys.setCallActive(true);
    keys.setCallActive(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.changes.size() >= 2; }));
    EXPECT_EQ(property(keys.serviceName(), kPlayer, u"PlaybackStatus"_s), u"Stopped"_s);
    // Waiting for at least two signals and then requiring exactly two shows that the repeated true
    // emitted nothing before the false did.
    ASSERT_EQ(recorder.changes.size(), 2u);
    EXPECT_EQ(recorder.changes[1].second, (QVariantMap{{u"PlaybackStatus"_s, u"Stopped"_s}}));
}

TEST_F(MediaKeysTest, DisablingGivesUpTheName)
{
    MediaKeys keys(connectBus(u"player"_s));
    int pressed = 0;
    QObject::connect(&keys, &MediaKeys::mediaKey, [&] { ++pressed; });
    ASSERT_TRUE(keys.setEnabled(true));
    ASSERT_TRUE(waitForName(keys));
    const QString name = keys.serviceName();

    // Disabling is synchronous on the object side: the service name and the enabled flag clear at
    // once, before the bus confirms the release.
    EXPECT_TRUE(keys.setEnabled(false));
    EXPECT_TRUE(keys.serviceName().isEmpty());
    EXPECT_FALSE(keys.isEnabled());
    // The bus releases the name asynchronously, so the test polls until no connection owns it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner(name).isEmpty(); }));
    // A call to the released name must fail at the bus and must never reach the mediaKey handler.
    EXPECT_EQ(call(name, kPlayer, u"PlayPause"_s).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(pressed, 0);

    // The setting can be switched on again.
    ASSERT_TRUE(keys.setEnabled(true));
    ASSERT_TRUE(waitForName(keys));
    // Re-enabling claims the same base name again, and the call now reaches the player.
    EXPECT_EQ(call(name, kPlayer, u"PlayPause"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(pressed, 1);
}

TEST_F(MediaKeysTest, DisablingBeforeTheBusAnsweredLeavesNoName)
{
    QDBusConnection bus = connectBus(u"player"_s);
    MediaKeys keys(bus);
    QSignalSpy named(&keys, &MediaKeys::serviceNameChanged);
    ASSERT_TRUE(keys.setEnabled(true));
    // Disable runs before the event loop gets a chance to deliver the reply to the claim.
    ASSERT_TRUE(keys.setEnabled(false));
    // Asked over the player's own connection, so the bus has handled the claim and the release.
    EXPECT_FALSE(bus.interface()->isServiceRegistered(MediaKeys::baseServiceName()).value());
    // The wait gives any late reply time to arrive. The late reply must not set a name or emit
    // serviceNameChanged.
    QTest::qWait(100);
    EXPECT_EQ(named.count(), 0);
    EXPECT_TRUE(keys.serviceName().isEmpty());
}

TEST_F(MediaKeysTest, SecondPlayerGetsItsOwnName)
{
    MediaKeys first(connectBus(u"first"_s));
    // Both players live in the same process, so the suffixed name below contains this process's
    // id.
    MediaKeys second(connectBus(u"second"_s));
    int firstPressed = 0;
    int secondPressed = 0;
    QObject::connect(&first, &MediaKeys::mediaKey, [&] { ++firstPressed; });
    QObject::connect(&second, &MediaKeys::mediaKey, [&] { ++secondPressed; });

    ASSERT_TRUE(first.setEnabled(true));
    ASSERT_TRUE(waitForName(first));
    ASSERT_TRUE(second.setEnabled(true));
    ASSERT_TRUE(waitForName(second));
    EXPECT_EQ(first.serviceName(), MediaKeys::baseServiceName());
    // The first player takes the base name. The second finds it taken and uses the base name plus
    // ".instance" and the process id.
    EXPECT_EQ(second.serviceName(),
              MediaKeys::baseServiceName() + u".instance"_s + QString::number(QCoreApplication::applicationPid()));

    // A call to the second player's name must reach only the second player's handler.
    EXPECT_EQ(call(second.serviceName(), kPlayer, u"Stop"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(firstPressed, 0);
    EXPECT_EQ(secondPressed, 1);
}

TEST(MediaKeysWithoutBusTest, StaysOffAndSaysSo)
{
    const QString name = u"media-keys-no-bus"_s;
    {
        // This socket path cannot exist, so the connection never opens. MediaKeys has to cope
        // without a working bus.
        MediaKeys keys(QDBusConnection::connectToBus(u"unix:path=/nonexistent/halcyra-test-bus"_s, name));
        EXPECT_FALSE(keys.setEnabled(true));
        EXPECT_FALSE(keys.isEnabled());
        keys.setCallActive(true);
        EXPECT_TRUE(keys.serviceName().isEmpty());
        // Enabling fails and keeps the player off, and setCallActive does nothing visible.
        // Disabling still reports success.
        EXPECT_TRUE(keys.setEnabled(false));
    }
    // The named connection is removed only after MediaKeys, which held it, has gone out of scope.
    QDBusConnection::disconnectFromBus(name);
}

} // namespace

#include "test_media_keys.moc"
