#include "contacts/presence_watcher.h"

#include "app/app_settings.h"
#include "sip/engine_query.h"
#include "sip/engine_text.h"
#include "sip/presence_status.h"

#include "tests/unit/core_application.h"
#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// What a buddy's report shows: picture, ringing and text.
TEST(PresenceRules, ShownForBuddy)
{
    struct Case
    {
        const char *what;
        BuddyPresence presence;
        int image;
        bool ringing;
        QString info;
    };
    const Case cases[] = {
        {"no report yet", {}, 0, false, u"Offline"_s},
        {"offline without a note", {true, false, {}, {}}, 1, false, u"Offline"_s},
        {"online", {true, true, {}, {}}, 3, false, u"Online"_s},
        {"online, unknown activity", {true, true, u"unknown"_s, u"Idle"_s}, 3, false, u"Idle"_s},
        {"away", {true, true, u"away"_s, u"Away"_s}, 2, false, u"Away"_s},
        {"busy", {true, true, u"busy"_s, u"Busy"_s}, 6, false, u"Busy"_s},
        {"on the phone", {true, true, u"on-the-phone"_s, {}}, 4, false, u"Online"_s},
        {"the note 'On the phone' wins over online", {true, true, {}, u"On the phone"_s}, 4, false, u"On the phone"_s},
        {"ringing", {true, true, {}, u"Ringing"_s}, 4, true, u"Ringing"_s},
        {"ringing with an activity", {true, true, u"busy"_s, u"Ring ring"_s}, 4, true, u"Ring ring"_s},
        {"offline 'Ringing' does not ring", {true, false, {}, u"Ringing"_s}, 1, false, u"Ringing"_s},
        {"another activity is online", {true, true, u"meeting"_s, {}}, 3, false, u"Online"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BuddyShown shown = ShownForBuddy(c.presence);
        EXPECT_EQ(shown.image, c.image);
        EXPECT_EQ(shown.ringing, c.ringing);
        EXPECT_EQ(shown.info, c.info);
    }
}

TEST(PresenceRules, ChoosePublish)
{
    using namespace PublishedActivity;
    struct Case
    {
        const char *what;
        int published;
        bool busyWish;
        bool idle;
        std::optional<PublishChoice> expected;
    };
    const Case cases[] = {
        {"idle", Online, false, true, PublishChoice{Online, u"unknown"_s, u"Idle"_s}},
        {"away", Online, false, false, PublishChoice{Away, u"away"_s, u"Away"_s}},
        {"busy wish while online", Online, true, true, PublishChoice{Busy, u"busy"_s, u"Busy"_s}},
        {"busy wish while away", Away, true, false, PublishChoice{Busy, u"busy"_s, u"Busy"_s}},
        {"busy stays busy", Busy, true, true, std::nullopt},
        {"busy ends", Busy, false, false, PublishChoice{Online, u"unknown"_s, u"Idle"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<PublishChoice> choice = ChoosePublish(c.published, c.busyWish, c.idle);
        ASSERT_EQ(choice.has_value(), c.expected.has_value());
        if (choice) {
            EXPECT_EQ(choice->activity, c.expected->activity);
            EXPECT_EQ(choice->rpid, c.expected->rpid);
            EXPECT_EQ(choice->note, c.expected->note);
        }
    }
}

// 120 quiet checks make the phone away once; the first input brings it back.
TEST(PresenceRules, IdleCheckGoesAwayAfterTenQuietMinutes)
{
    IdleCheck check;
    qint64 idle = 0;
    const auto step = [&](bool input, bool away) {
        idle = input ? 200 : idle + 5000;
        return check.check(idle, 5000, away);
    };
    EXPECT_EQ(step(true, false), IdleCheck::Step::Nothing);
    for (int i = 1; i < IdleCheck::kQuietChecks; ++i)
        ASSERT_EQ(step(false, false), IdleCheck::Step::Nothing) << i;
    EXPECT_EQ(step(false, false), IdleCheck::Step::GoAway);
    EXPECT_EQ(step(false, true), IdleCheck::Step::Nothing);
    EXPECT_EQ(step(true, true), IdleCheck::Step::ComeBack);
    EXPECT_EQ(check.quietChecks(), 0);
    // A user typing all the time keeps the idle time small: never quiet.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(check.check(100 + (i % 3) * 900, 5000, false), IdleCheck::Step::Nothing);
    // No source: nothing happens and nothing is counted.
    EXPECT_EQ(check.check(std::nullopt, 5000, false), IdleCheck::Step::Nothing);
}

class RunningQuery : public EngineQuery
{
public:
    bool running = true;
    bool isRunning() const override { return running; }
    int mainAccountId() const override { return 0; }
    int localAccountId() const override { return 1; }
    bool hasTcpTransport() const override { return false; }
    bool hasTlsTransport() const override { return false; }
};

Contact Watched(const QString &name, const QString &number, bool presence = true)
{
    Contact contact;
    contact.name = name;
    contact.number = number;
    contact.presence = presence;
    return contact;
}

class PresenceWatcherTest : public ::testing::Test
{
protected:
    PresenceWatcherTest()
    {
        settings.accountId = 1;
        settings.account.domain = u"pbx.example"_s;
        engine.start(EngineConfig{});
        const QString path = folder.filePath(u"Contacts.xml"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WriteContactsFile(
            {Watched(u"Ann"_s, u"201"_s), Watched(u"Bob"_s, u"202"_s), Watched(u"Carol"_s, u"203"_s, false)}));
        file.close();
        store = std::make_unique<ContactsStore>(path, nullptr);
        store->LoadContacts();
        watcher = std::make_unique<PresenceWatcher>(*store, engine, query, settings);
    }

    // The buddy id watching the contact with this number; -1 for none.
    int buddyFor(const QString &number) const
    {
        const QString uri = u"buddy <sip:%1@pbx.example>"_s.arg(number);
        int id = 0;
        for (const QString &line : engine.log) {
            if (!line.startsWith(u"buddy "_s))
                continue;
            if (line == uri)
                return engine.buddies.count(id) ? id : -1;
            ++id;
        }
        return -1;
    }

    std::shared_ptr<Contact> record(const QString &number) const
    {
        for (const auto &contact : store->records()) {
            if (contact->number == number)
                return contact;
        }
        return nullptr;
    }

    QTemporaryDir folder;
    AppSettings settings;
    FakeEngine engine;
    RunningQuery query;
    std::unique_ptr<ContactsStore> store;
    std::unique_ptr<PresenceWatcher> watcher;
};

TEST_F(PresenceWatcherTest, SubscribesOnceAfterRegistrationAndDropsAllBeforeLeaving)
{
    EXPECT_EQ(watcher->buddyCount(), 0);
    EXPECT_EQ(store->shownImage(*record(u"201"_s)), PresenceWatcher::kNoPresenceImage);
    watcher->subscribeAll();
    watcher->subscribeAll();
    EXPECT_EQ(engine.log.filter(u"buddy"_s),
              (QStringList{u"buddy <sip:202@pbx.example>"_s, u"buddy <sip:201@pbx.example>"_s}));
    EXPECT_EQ(watcher->buddyCount(), 2);
    EXPECT_EQ(store->shownImage(*record(u"201"_s)), 7) << "a new record has no report yet";

    // A new watched contact is subscribed at once; one that stops wanting it is dropped.
    ASSERT_TRUE(store->AddContact(Watched(u"Dave"_s, u"204"_s), true, false));
    EXPECT_GE(buddyFor(u"204"_s), 0);
    Contact bob = *record(u"202"_s);
    const int bobsBuddy = buddyFor(u"202"_s);
    bob.presence = false;
    ASSERT_TRUE(store->AddContact(bob, true, false));
    EXPECT_TRUE(engine.log.contains(u"unbuddy %1"_s.arg(bobsBuddy)));
    EXPECT_EQ(watcher->buddyCount(), 2);

    engine.log.clear();
    watcher->unsubscribeAll();
    EXPECT_EQ(engine.log.filter(u"unbuddy"_s).size(), 2);
    EXPECT_EQ(watcher->buddyCount(), 0);
    EXPECT_FALSE(watcher->presenceActive());
    EXPECT_EQ(store->shownImage(*record(u"201"_s)), PresenceWatcher::kNoPresenceImage);
}

TEST_F(PresenceWatcherTest, ReportsReachTheirRecordsAndRingingBlinks)
{
    watcher->subscribeAll();
    const int ann = buddyFor(u"201"_s);
    ASSERT_GE(ann, 0);
    QSignalSpy changed(store.get(), &ContactsStore::rowChanged);
    engine.buddies[ann] = {true, true, u"away"_s, u"Away"_s};
    watcher->buddyState(ann);
    EXPECT_EQ(record(u"201"_s)->image, 2);
    EXPECT_EQ(record(u"201"_s)->info, u"Away"_s);
    EXPECT_EQ(changed.count(), 1);

    // A filter reload keeps the record and what presence set on it.
    store->setFilter(u"bob"_s);
    store->setFilter({});
    EXPECT_EQ(record(u"201"_s)->image, 2);

    engine.buddies[ann] = {true, true, {}, u"Ringing"_s};
    watcher->buddyState(ann);
    EXPECT_TRUE(watcher->blinking());
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(store->shownImage(*record(u"201"_s)));
        watcher->blinkStep();
    }
    EXPECT_EQ(frames, (std::vector<int>{4, 5, 4, 5}));

    engine.buddies[ann] = {true, true, u"on-the-phone"_s, {}};
    watcher->buddyState(ann);
    watcher->blinkStep();
    EXPECT_FALSE(watcher->blinking());
    EXPECT_EQ(store->shownImage(*record(u"201"_s)), 4);

    // A report for a buddy no longer watched changes nothing.
    watcher->unsubscribeAll();
    engine.buddies[ann] = {true, false, {}, {}};
    watcher->buddyState(ann);
    EXPECT_EQ(record(u"201"_s)->image, 4);
}

TEST_F(PresenceWatcherTest, ANumberThatCannotBeWatchedIsTold)
{
    QSignalSpy failed(watcher.get(), &PresenceWatcher::subscribeFailed);
    watcher->subscribeAll();
    ASSERT_TRUE(store->AddContact(Watched(u"Long"_s, QString(950, u'7')), true, false));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(1).toInt(), EngineStatus::UriTooLong);
    EXPECT_EQ(store->count(), 4) << "the contact stays";

    // Not running: nothing is watched and it says so.
    query.running = false;
    ASSERT_TRUE(store->AddContact(Watched(u"Eve"_s, u"205"_s), true, false));
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.at(1).at(1).toInt(), EngineStatus::NotRunning);
}

} // namespace
