#include "contacts/contacts_store.h"

#include "app/app_settings.h"
#include "app/settings_store.h"

#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

Contact Make(const QString &name, const QString &number)
{
    Contact contact;
    contact.name = name;
    contact.number = number;
    return contact;
}

QStringList Numbers(const ContactsStore &store)
{
    QStringList numbers;
    for (const auto &record : store.records())
        numbers << record->number;
    return numbers;
}

QStringList FileNumbers(const QString &path)
{
    QStringList numbers;
    if (const auto records = ReadContactsFile(ReadAll(path))) {
        for (const Contact &record : *records)
            numbers << record.number;
    }
    return numbers;
}

// Presence as the store sees it: the calls it made and the records buddies hold.
class FakePresence : public ContactsPresence
{
public:
    bool active = true;
    std::map<QString, std::shared_ptr<Contact>> buddies;
    QStringList calls;

    bool presenceActive() const override { return active; }
    void subscribe(const std::shared_ptr<Contact> &contact) override
    {
        calls << u"+"_s + contact->number;
        buddies[contact->number] = contact;
    }
    void unsubscribe(const std::shared_ptr<Contact> &contact) override
    {
        calls << u"-"_s + contact->number;
        buddies.erase(contact->number);
    }
    int shownImage(const Contact &contact) const override { return contact.image; }
    std::shared_ptr<Contact> attachedRecord(const QString &number) override
    {
        const auto it = buddies.find(number);
        return it == buddies.end() ? nullptr : it->second;
    }
};

class ContactsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_path = m_folder.filePath(u"Contacts.xml"_s);
    }

    // A store over a file holding these contacts, in this order, loaded.
    std::unique_ptr<ContactsStore> storeWith(const std::vector<Contact> &contacts)
    {
        EXPECT_TRUE(WriteAll(m_path, WriteContactsFile(contacts)));
        auto store = std::make_unique<ContactsStore>(m_path, nullptr);
        store->LoadContacts();
        return store;
    }

    QTemporaryDir m_folder;
    QString m_path;
};

TEST_F(ContactsStoreTest, TheListShowsTheFileReversedAndSavesItsOwnOrder)
{
    auto store = storeWith({Make(u"A"_s, u"1"_s), Make(u"B"_s, u"2"_s), Make(u"C"_s, u"3"_s)});
    EXPECT_EQ(Numbers(*store), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    ASSERT_TRUE(store->SaveContacts());
    EXPECT_EQ(FileNumbers(m_path), (QStringList{u"3"_s, u"2"_s, u"1"_s}));

    // A chosen sort is the order of the list and of the file.
    store->sortByColumn(0);
    EXPECT_EQ(Numbers(*store), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    store->sortByColumn(0);
    EXPECT_FALSE(store->sortAscending());
    EXPECT_EQ(Numbers(*store), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    store->sortByColumn(1);
    EXPECT_TRUE(store->sortAscending());
    ASSERT_TRUE(store->SaveContacts());
    EXPECT_EQ(FileNumbers(m_path), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    // A reload keeps the sort.
    store->setFilter(u"x"_s);
    store->setFilter({});
    EXPECT_EQ(Numbers(*store), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

// A file written by hand the way the phone writes it, byte for byte: read and written back
// unchanged, and through the store each contact's line comes back as it was.
TEST_F(ContactsStoreTest, AHandWrittenFileComesBackByteForByte)
{
    const QByteArray fixture = ReadAll(QStringLiteral(HALCYRA_TEST_DATA "/Contacts.xml"));
    ASSERT_FALSE(fixture.isEmpty());
    const auto records = ReadContactsFile(fixture);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ(records->at(0).comment, u"Sales & support, \"key\" account"_s);
    EXPECT_EQ(records->at(1).name, u"J\u00f6rg <Ops>"_s);
    EXPECT_TRUE(records->at(0).presence);
    EXPECT_TRUE(records->at(1).directory);
    EXPECT_EQ(WriteContactsFile(*records), fixture);

    ASSERT_TRUE(WriteAll(m_path, fixture));
    ContactsStore store(m_path, nullptr);
    store.LoadContacts();
    ASSERT_TRUE(store.SaveContacts());
    QList<QByteArray> lines = fixture.split('\n');
    std::reverse(lines.begin() + 2, lines.end() - 2);
    EXPECT_EQ(ReadAll(m_path), lines.join('\n'));
}

TEST_F(ContactsStoreTest, AddingTakesTheNumberFromPhoneOrMobileAndRefusesNone)
{
    auto store = storeWith({});
    Contact mobileOnly;
    mobileOnly.mobile = u"555"_s;
    EXPECT_TRUE(store->AddContact(mobileOnly, true, false));
    Contact phoneAndMobile;
    phoneAndMobile.phone = u"777"_s;
    phoneAndMobile.mobile = u"888"_s;
    phoneAndMobile.firstname = u"Ann"_s;
    EXPECT_TRUE(store->AddContact(phoneAndMobile, true, false));
    Contact nothing;
    nothing.name = u"Nobody"_s;
    EXPECT_FALSE(store->AddContact(nothing, true, false));

    EXPECT_EQ(Numbers(*store), (QStringList{u"777"_s, u"555"_s}));
    EXPECT_EQ(store->contact(0)->name, u"Ann"_s);
    EXPECT_EQ(store->contact(1)->name, u"555"_s);
    EXPECT_EQ(store->contact(1)->image, 7);
    EXPECT_EQ(FileNumbers(m_path), (QStringList{u"777"_s, u"555"_s}));
}

TEST_F(ContactsStoreTest, UpdatesFollowTheOldNumberAndTheFieldList)
{
    auto store = storeWith({Make(u"Old"_s, u"100"_s), Make(u"Other"_s, u"200"_s)});
    Contact other = *store->FindContactByNumber(u"200"_s);
    other.email = u"other@example.org"_s;
    other.id = u"keep-me"_s;
    ASSERT_TRUE(store->AddContact(other, true, false));

    // The edit of 100 into 200 changes that record; the one that had 200 stays as it was.
    Contact edited = Make(u"Edited"_s, u"200"_s);
    edited.city = u"Oslo"_s;
    const QStringList editorFields = {u"name"_s, u"number"_s, u"city"_s, u"presence"_s};
    ASSERT_TRUE(store->AddContact(edited, true, false, editorFields, u"100"_s));
    ASSERT_EQ(store->count(), 2);
    int otherCount = 0;
    for (const auto &record : store->records()) {
        EXPECT_EQ(record->number, u"200"_s);
        if (record->name == u"Other"_s) {
            ++otherCount;
            EXPECT_EQ(record->email, u"other@example.org"_s);
        } else {
            EXPECT_EQ(record->name, u"Edited"_s);
            EXPECT_EQ(record->city, u"Oslo"_s);
        }
    }
    EXPECT_EQ(otherCount, 1);

    // Fields outside the list are kept: a short import row does not blank the rest.
    Contact shortRow;
    shortRow.number = u"200"_s;
    shortRow.name = u"Renamed"_s;
    ASSERT_TRUE(store->AddContact(shortRow, false, false, QStringList{u"name"_s, u"number"_s}));
    for (const auto &record : store->records()) {
        EXPECT_EQ(record->name, u"Renamed"_s);
        if (!record->email.isEmpty()) {
            EXPECT_EQ(record->id, u"keep-me"_s);
        }
    }
    // The directory flag of a stored record is never changed by an update.
    Contact directory = Make(u"Renamed"_s, u"200"_s);
    directory.directory = true;
    ASSERT_TRUE(store->AddContact(directory, false, false));
    for (const auto &record : store->records())
        EXPECT_FALSE(record->directory);
}

TEST_F(ContactsStoreTest, ValuesThatNeedEscapingSurviveSaveAndLoad)
{
    auto store = storeWith({});
    Contact tricky = Make(u"<a & b> \"c\" 'd'"_s, u"sip:x&y@h"_s);
    tricky.comment = u"line one\r\nline two\tend"_s;
    tricky.info = u"&amp; stays text"_s;
    ASSERT_TRUE(store->AddContact(tricky, true, false));
    ContactsStore again(m_path, nullptr);
    again.LoadContacts();
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.contact(0)->name, tricky.name);
    EXPECT_EQ(again.contact(0)->number, tricky.number);
    EXPECT_EQ(again.contact(0)->comment, tricky.comment);
    EXPECT_EQ(again.contact(0)->info, tricky.info);
}

// The party's number against the contacts' keys: exact, or the key with at most three
// characters in front of it.
TEST_F(ContactsStoreTest, NameByNumber)
{
    struct Case
    {
        const char *what;
        std::vector<Contact> file; // in file order: the list shows it reversed
        QString number;
        QString expected;
    };
    const Case cases[] = {
        {"international prefix", {Make(u"Reception"_s, u"5551234"_s)}, u"+15551234"_s, u"Reception"_s},
        {"00 and a country code", {Make(u"Reception"_s, u"5551234"_s)}, u"005551234"_s, u"Reception"_s},
        {"four characters in front", {Make(u"Reception"_s, u"5551234"_s)}, u"12345551234"_s, {}},
        {"a short key matches only exactly", {Make(u"Short"_s, u"123"_s)}, u"9123"_s, {}},
        {"a short key matches exactly", {Make(u"Short"_s, u"123"_s)}, u"123"_s, u"Short"_s},
        {"the lower of two suffix matches wins",
         {Make(u"Lower"_s, u"1234"_s), Make(u"Upper"_s, u"51234"_s)},
         u"951234"_s,
         u"Lower"_s},
        {"an exact match anywhere wins",
         {Make(u"Exact"_s, u"951234"_s), Make(u"Suffix"_s, u"1234"_s)},
         u"951234"_s,
         u"Exact"_s},
        {"the first exact match wins", {Make(u"Second"_s, u"200"_s), Make(u"First"_s, u"200"_s)}, u"200"_s, u"First"_s},
        {"the key must end the number", {Make(u"Inside"_s, u"5551"_s)}, u"15551234"_s, {}},
        {"an address key is its user", {Make(u"Bob"_s, u"sip:bob@example.org"_s)}, u"bob"_s, u"Bob"_s},
        {"no contacts", {}, u"200"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto store = storeWith(c.file);
        store->setKeyOf([](const QString &number) {
            // The user of an address, else the number as dialed.
            const qsizetype at = number.indexOf(u'@');
            return number.startsWith(u"sip:"_s) && at > 0 ? number.mid(4, at - 4) : number;
        });
        EXPECT_EQ(store->GetNameByNumber(c.number), c.expected);
    }
}

// The kept keys give the same answers as asking every contact, also after changes.
TEST_F(ContactsStoreTest, KeptKeysAnswerAsTheFullSearchDoes)
{
    QRandomGenerator random(20261214);
    std::vector<Contact> file;
    for (int i = 0; i < 300; ++i) {
        QString number;
        for (int n = 3 + static_cast<int>(random.bounded(5)); n > 0; --n)
            number += QChar(u'0' + static_cast<char16_t>(random.bounded(3)));
        file.push_back(Make(u"N"_s + QString::number(i), number));
    }
    auto store = storeWith(file);
    int storeKeyCalls = 0;
    QString prefix;
    const auto keyOf = [&](const QString &number) { return prefix + number; };
    store->setKeyOf(
        [&](const QString &number) {
            ++storeKeyCalls;
            return keyOf(number);
        },
        [&] { return prefix; });
    const auto check = [&] {
        std::vector<Contact> listed;
        for (const auto &record : store->records())
            listed.push_back(*record);
        for (int i = 0; i < 200; ++i) {
            QString party;
            for (int n = 3 + static_cast<int>(random.bounded(8)); n > 0; --n)
                party += QChar(u'0' + static_cast<char16_t>(random.bounded(3)));
            ASSERT_EQ(store->GetNameByNumber(party), NameByNumber(listed, party, keyOf)) << party.toStdString();
        }
    };
    check();
    // One key per number, made once.
    const int keysMade = storeKeyCalls;
    EXPECT_LE(keysMade, 300);
    check();
    EXPECT_EQ(storeKeyCalls, keysMade);

    store->AddContact(Make(u"New"_s, u"0120"_s), true, false);
    store->removeContacts({store->contact(5)->number});
    store->sortByColumn(1);
    check();
    // Another dial plan makes other keys.
    prefix = u"1"_s;
    check();
}

TEST_F(ContactsStoreTest, FilterReloadsAndNeedingAllRecordsClearsIt)
{
    auto store = storeWith({Make(u"Ann Lee"_s, u"200"_s), Make(u"Bob"_s, u"300"_s), Make(u"Carol"_s, u"4200"_s)});
    QSignalSpy cleared(store.get(), &ContactsStore::filterCleared);

    store->setFilter(u"ANN"_s);
    EXPECT_EQ(Numbers(*store), QStringList{u"200"_s});
    store->setFilter(u"20"_s);
    EXPECT_EQ(Numbers(*store), (QStringList{u"4200"_s, u"200"_s}));
    EXPECT_TRUE(store->IsFiltered());
    EXPECT_TRUE(store->IsFiltered(Make(u"Bob"_s, u"300"_s)));
    EXPECT_FALSE(store->IsFiltered(Make(u"x"_s, u"1200"_s)));
    EXPECT_EQ(cleared.count(), 0);

    // A name lookup needs every contact: the filter goes and the box is told.
    EXPECT_EQ(store->GetNameByNumber(u"300"_s), u"Bob"_s);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_FALSE(store->IsFiltered());
    EXPECT_EQ(store->count(), 3);

    // So does a save, a search by number and a removal.
    store->setFilter(u"bob"_s);
    EXPECT_TRUE(store->FindContactByNumber(u"200"_s));
    EXPECT_EQ(cleared.count(), 2);
    store->setFilter(u"bob"_s);
    EXPECT_EQ(store->removeContacts({u"200"_s}), 1);
    EXPECT_EQ(cleared.count(), 3);
    EXPECT_EQ(FileNumbers(m_path), (QStringList{u"4200"_s, u"300"_s}));
}

TEST_F(ContactsStoreTest, RemovingTakesEveryRecordWithTheNumbers)
{
    auto store = storeWith({Make(u"A"_s, u"1"_s), Make(u"B"_s, u"2"_s), Make(u"C"_s, u"1"_s), Make(u"D"_s, u"3"_s)});
    FakePresence presence;
    store->setPresence(&presence);
    EXPECT_EQ(store->removeContacts({u"1"_s, u"2"_s}), 3);
    EXPECT_EQ(Numbers(*store), QStringList{u"3"_s});
    EXPECT_EQ(FileNumbers(m_path), QStringList{u"3"_s});
    EXPECT_EQ(presence.calls, (QStringList{u"-1"_s, u"-2"_s, u"-1"_s}));
}

// Records held by buddies survive a reload with their presence state; presence follows edits.
TEST_F(ContactsStoreTest, PresenceKeepsItsRecordsAcrossReloads)
{
    auto store = storeWith({});
    FakePresence presence;
    store->setPresence(&presence);
    Contact watched = Make(u"Ann"_s, u"200"_s);
    watched.presence = true;
    ASSERT_TRUE(store->AddContact(watched, true, false));
    ASSERT_TRUE(store->AddContact(Make(u"Bob"_s, u"300"_s), true, false));
    EXPECT_EQ(presence.calls, (QStringList{u"+200"_s, u"-300"_s}));
    const std::shared_ptr<Contact> held = presence.buddies.at(u"200"_s);
    held->image = 3;
    held->info = u"Online"_s;

    store->setFilter(u"300"_s);
    store->setFilter({});
    ASSERT_EQ(store->count(), 2);
    EXPECT_EQ(store->FindContactByNumber(u"200"_s), held);
    EXPECT_EQ(held->image, 3);

    // A new number drops the buddy and watches the new one.
    presence.calls.clear();
    Contact renumbered = watched;
    renumbered.number = u"201"_s;
    ASSERT_TRUE(store->AddContact(renumbered, true, false, std::nullopt, u"200"_s));
    EXPECT_EQ(presence.calls, (QStringList{u"-200"_s, u"+201"_s}));
    // Presence switched off.
    presence.calls.clear();
    renumbered.presence = false;
    ASSERT_TRUE(store->AddContact(renumbered, true, false));
    EXPECT_EQ(presence.calls, QStringList{u"-201"_s});
}

// Older versions kept contacts in the INI file; the first load moves them to the contacts file.
TEST_F(ContactsStoreTest, OldFormatMovesOverOnce)
{
    AppSettings settings;
    SettingsStore settingsStore(settings);
    ASSERT_TRUE(WriteUtf16Ini(m_folder.filePath(u"halcyra.ini"_s),
                              u"[Settings]\r\n[Contacts]\r\n0=200;Ann Lee;1;0\r\n1=300\r\n2=400;;0;1\r\n"
                              u"4=500;Lost\r\n"_s));
    settingsStore.load(PortablePaths(m_folder));
    ASSERT_TRUE(settingsStore.ini().hasSection(u"Contacts"_s));

    ContactsStore store(m_path, &settingsStore);
    store.LoadContacts();
    EXPECT_EQ(Numbers(store), (QStringList{u"400"_s, u"300"_s, u"200"_s}));
    EXPECT_EQ(store.contact(2)->name, u"Ann Lee"_s);
    EXPECT_TRUE(store.contact(2)->presence);
    EXPECT_EQ(store.contact(1)->name, u"300"_s);
    EXPECT_EQ(store.contact(0)->name, u"400"_s);
    EXPECT_TRUE(store.contact(0)->directory);
    EXPECT_EQ(FileNumbers(m_path), (QStringList{u"400"_s, u"300"_s, u"200"_s}));
    EXPECT_FALSE(settingsStore.ini().hasSection(u"Contacts"_s));
    settingsStore.waitForWrites();
}

TEST_F(ContactsStoreTest, NoFileAndNoOldSectionStartsEmptyWithAnEmptyFile)
{
    ContactsStore store(m_path, nullptr);
    store.LoadContacts();
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(ReadAll(m_path), QByteArray("<?xml version=\"1.0\"?>\r\n<contacts/>\r\n"));
}

// A file that does not parse is moved aside before anything is saved over it.
TEST_F(ContactsStoreTest, AnUnreadableFileIsKept)
{
    const QByteArray broken = "<?xml version=\"1.0\"?>\r\n<contacts>\r\n<contact name=\"A\" number=\"1\">\r\n";
    ASSERT_TRUE(WriteAll(m_path, broken));
    ContactsStore store(m_path, nullptr);
    QSignalSpy kept(&store, &ContactsStore::unreadableFileKept);
    store.LoadContacts();
    EXPECT_EQ(store.count(), 0);
    ASSERT_EQ(kept.count(), 1);
    const QString keptAs = kept.at(0).at(1).toString();
    EXPECT_EQ(keptAs, m_folder.filePath(u"Contacts.unreadable.xml"_s));
    EXPECT_EQ(ReadAll(keptAs), broken);

    ASSERT_TRUE(store.AddContact(Make(u"B"_s, u"2"_s), true, false));
    EXPECT_EQ(FileNumbers(m_path), QStringList{u"2"_s});
    EXPECT_EQ(ReadAll(keptAs), broken);

    // A second broken file does not replace the first one kept.
    ASSERT_TRUE(WriteAll(m_path, broken + "x"));
    ContactsStore again(m_path, nullptr);
    again.LoadContacts();
    EXPECT_EQ(ReadAll(keptAs), broken);
    EXPECT_EQ(ReadAll(m_folder.filePath(u"Contacts.unreadable-2.xml"_s)), broken + "x");
}

// A save that fails is told, and the records stay: a reload shows them and the next save
// writes them.
TEST_F(ContactsStoreTest, AFailedSaveIsToldAndLosesNothing)
{
    const QString folder = m_folder.filePath(u"gone"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u"/Contacts.xml"_s;
    ContactsStore store(path, nullptr);
    store.LoadContacts();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QSignalSpy failed(&store, &ContactsStore::saveFailed);

    EXPECT_TRUE(store.AddContact(Make(u"A"_s, u"1"_s), true, false));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), path);
    store.setFilter(u"a"_s);
    store.setFilter({});
    EXPECT_EQ(Numbers(store), QStringList{u"1"_s});

    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(store.SaveContacts());
    EXPECT_EQ(FileNumbers(path), QStringList{u"1"_s});
}

// Another program may change the file while the phone runs: the next reload reads it.
TEST_F(ContactsStoreTest, AFileChangedOutsideIsReadAgain)
{
    auto store = storeWith({Make(u"A"_s, u"1"_s)});
    ASSERT_TRUE(WriteAll(m_path, WriteContactsFile({Make(u"A"_s, u"1"_s), Make(u"Longer name"_s, u"22"_s)})));
    store->setFilter(u"2"_s);
    EXPECT_EQ(Numbers(*store), QStringList{u"22"_s});
}

} // namespace
