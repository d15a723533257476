/*
 * Tests the users-directory path end to end. A downloaded body, in JSON or one of several XML
 * shapes, is parsed into directory entries. The tests then cover choosing the reload interval,
 * building the download address from the account, and merging entries into the contacts store and
 * its file. UsersDirectory itself downloads, merges and schedules the next load. Parse, interval
 * and address tests are table driven. The merge tests share a fixture that writes a contacts file
 * with one local and one directory contact, then loads a store from it. The cycle tests extend
 * that fixture and answer requests from a small local HTTP server.
 */
#include "contacts/users_directory.h"

#include "app/app_settings.h"
#include "app/http_request.h"
#include "contacts/contacts_store.h"

#include "tests/unit/core_application.h"
#include "tests/unit/no_proxy.h"
#include "tests/unit/qt_printers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// Registered during static initialisation, so the application object exists for the sockets,
// timers and signal spies of every test.
[[maybe_unused]] ::testing::Environment *const application
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);
[[maybe_unused]] ::testing::Environment *const noProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// Upper bound in milliseconds for each wait on the loaded signal; if it runs out, loadOnce returns
// false and the ASSERT around it fails.
constexpr int kWaitMs = 15000;

// An entry in one line: name|number|phone|mobile|info|presence, then the listed fields.
QString Describe(const DirectoryEntry &entry)
{
    // presence prints as P or -, and fields lists the source fields the parser reported, in its
    // own order, which the expected strings follow.
    const Contact &c = entry.contact;
    return QStringList{c.name, c.number, c.phone, c.mobile, c.info, c.presence ? u"P"_s : u"-"_s}.join(u'|') + u" ["_s
        + entry.fields.join(u',') + u']';
}

QStringList Describe(const std::vector<DirectoryEntry> &entries)
{
    QStringList lines;
    for (const DirectoryEntry &entry : entries)
        lines << Describe(entry);
    return lines;
}

// ---- The document shapes ------------------------------------------------------------------------

TEST(UsersDirectoryParseTest, ReadsEveryShape)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        bool complete;
        std::optional<int> refresh;
        QStringList entries;
    };
    // As the cases show, JSON presence counts only as an integer, so true and "1" are neither P
    // nor listed in fields. Members of another type are absent. A phone without a number also
    // fills the number. An items member that is not a list makes the document incomplete but keeps
    // its refresh. The XML refresh " 90s" reads as 90. In the entry shape, extensions fill number,
    // phone and mobile in turn and a fourth is dropped. Capitalised Entry is not read.
    const Case cases[] = {
        {"json object with refresh and items",
         R"({"refresh": 30, "items": [{"name": "Desk", "number": "200"}]})",
         true,
         30,
         {u"Desk|200||||- [name,number]"_s}},
        {"json array, utf-8 names, phone without number",
         R"([{"name": "Jürgen Ø", "phone": "201", "mobile": "0170"}, {"firstname": "Zoë", "number": "202"}])",
         true,
         std::nullopt,
         {u"Jürgen Ø|201|201|0170||- [name,phone,mobile,number]"_s, u"|202||||- [number,firstname]"_s}},
        {"json presence only as an integer",
         R"([{"number": "1", "presence": true}, {"number": "2", "presence": "1"}, {"number": "3", "presence": 1},
             {"number": "4", "presence": 0}])",
         true,
         std::nullopt,
         {u"|1||||- [number]"_s, u"|2||||- [number]"_s, u"|3||||P [number,presence]"_s,
          u"|4||||- [number,presence]"_s}},
        {"json members of another type are absent",
         R"([{"name": 5, "number": 200, "phone": "300", "info": null, "refresh": "x"}, 7, "text", [1]])",
         true,
         std::nullopt,
         {u"|300|300|||- [phone,number]"_s}},
        {"json entry with a name only is read (the merge skips it)",
         R"({"items": [{"name": "Nobody", "number": ""}]})",
         true,
         std::nullopt,
         {u"Nobody|||||- [name,number]"_s}},
        {"json null is an empty directory", "null", true, std::nullopt, {}},
        {"json object without items is an empty directory", R"({"refresh": 120})", true, 120, {}},
        {"json items null", R"({"items": null})", true, std::nullopt, {}},
        {"json items of another type: only the refresh counts", R"({"refresh": 45, "items": {"a": 1}})", false, 45, {}},
        {"json number root", "42", false, std::nullopt, {}},
        {"json text root", R"("directory")", false, std::nullopt, {}},
        {"json refresh not an integer", R"({"refresh": 30.5, "items": []})", true, std::nullopt, {}},
        {"contacts xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<contacts refresh=\" 90s\">"
         "<contact name=\"Åsa Öberg\" number=\"210\" email=\"a@b.c\" presence=\"1\"/>"
         "<contact number=\"211\" info=\"Sales &amp; more\" presence=\"yes\"/><other number=\"9\"/></contacts>",
         true,
         90,
         {u"Åsa Öberg|210||||P [name,number,email,presence]"_s, u"|211|||Sales & more|- [number,info,presence]"_s}},
        {"yealink phone book",
         "<YealinkIPPhoneBook><Title>Book</Title>"
         "<Menu Name=\"A\"><Unit Name=\"Ünal\" Phone1=\"1\" Phone2=\"2\" Phone3=\"3\"/><Unit Name=\"b\" Phone1=\"4\"/>"
         "<Unit Phone3=\"5\"/></Menu>"
         "<Menu Name=\"B\"><Unit Name=\"c\" Phone1=\"6\"/><Unit Name=\"d\" Phone1=\"7\"/><Unit Name=\"e\" "
         "Phone1=\"8\"/></Menu></YealinkIPPhoneBook>",
         true,
         std::nullopt,
         {u"Ünal|1|2|3||- [name,number,phone,mobile]"_s, u"b|4||||- [name,number]"_s, u"|||5||- [mobile]"_s,
          u"c|6||||- [name,number]"_s, u"d|7||||- [name,number]"_s, u"e|8||||- [name,number]"_s}},
        {"entry shape",
         "<directory><entry><name>Chloé</name><extension>100</extension><extension>101</extension>"
         "<extension>102</extension><extension>103</extension><presence>1</presence><info>x</info></entry>"
         "<DirectoryEntry><Name>Bjørn</Name><Telephone>300</Telephone><Telephone>301</Telephone></DirectoryEntry>"
         "<entry><Telephone>400</Telephone><extension>401</extension><name>n</name><Name>N</Name></entry>"
         "<Entry><extension>9</extension></Entry></directory>",
         true,
         std::nullopt,
         {u"Chloé|100|101|102|x|P [number,phone,mobile,name,info,presence]"_s,
          u"Bjørn|300|301|||- [number,phone,name]"_s, u"n|401||||- [number,name]"_s}},
        {"xml of no known shape is an empty directory", "<html><body>Hi</body></html>", true, std::nullopt, {}},
    };
    // Every shape must give a valid document. complete tells whether the entry list was read in
    // full, and every parsed contact carries the directory mark.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UsersDirectoryDocument document = ParseUsersDirectory(c.body);
        EXPECT_TRUE(document.valid);
        EXPECT_EQ(document.complete, c.complete);
        EXPECT_EQ(document.refresh, c.refresh);
        EXPECT_EQ(Describe(document.entries), c.entries);
        for (const DirectoryEntry &entry : document.entries)
            EXPECT_TRUE(entry.contact.directory);
    }
}

// Bodies that are neither JSON nor XML give an invalid, incomplete and empty document: empty text,
// plain text, truncated JSON, an unclosed element, two root elements, a bare list and raw bytes.
TEST(UsersDirectoryParseTest, BodiesThatAreNeitherJsonNorXmlHoldNothing)
{
    const QByteArray bodies[] = {
        "",     "Service unavailable", "{\"items\": [", "<contacts><contact number=\"1\"></contacts>", "<a/><b/>",
        "1, 2", "\xff\xfe<\x00",
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        const UsersDirectoryDocument document = ParseUsersDirectory(body);
        EXPECT_FALSE(document.valid);
        EXPECT_FALSE(document.complete);
        EXPECT_TRUE(document.entries.empty());
    }
}

// ---- The interval -------------------------------------------------------------------------------

TEST(UsersDirectoryIntervalTest, FromTheDocumentTheHeadersOrTheDefault)
{
    // A refresh from the document, once present, decides alone: a positive value is used and 0
    // gives the default 3600, even when a header says max-age=600. Without one, max-age from a
    // Cache-Control header is used; names match in any case. The first line is skipped as the
    // status line. Zero or negative ages give 3600. Both sources are clamped to 60..86400, e.g. 30
    // becomes 60 and 100000 becomes 86400.
    struct Case
    {
        const char *name;
        std::optional<int> refresh;
        QByteArray headers;
        int seconds;
    };
    const QByteArray status = "HTTP/1.1 200 OK\r\n";
    const Case cases[] = {
        {"refresh", 600, status + "\r\n", 600},
        {"refresh 30 is raised to a minute", 30, status + "\r\n", 60},
        {"refresh over a day", 100000, status + "\r\n", 86400},
        {"refresh 0 is none", 0, status + "Cache-Control: max-age=600\r\n\r\n", 3600},
        {"the document wins over the header", 120, status + "Cache-Control: max-age=600\r\n\r\n", 120},
        {"max-age", std::nullopt, status + "Cache-Control: max-age=600\r\n\r\n", 600},
        {"max-age 30", std::nullopt, status + "cache-control: public, max-age=30\r\n\r\n", 60},
        {"max-age 100000", std::nullopt, status + "CACHE-CONTROL: MAX-AGE=100000, private\r\n\r\n", 86400},
        {"max-age 0", std::nullopt, status + "Cache-Control: max-age=0\r\n\r\n", 3600},
        {"negative max-age", std::nullopt, status + "Cache-Control: max-age=-5\r\n\r\n", 3600},
        {"huge max-age", std::nullopt, status + "Cache-Control: max-age=99999999999999\r\n\r\n", 86400},
        {"cache-control without max-age", std::nullopt, status + "Cache-Control: no-cache\r\nX-A: max-age=5\r\n\r\n",
         3600},
        {"max-age in another header", std::nullopt, status + "X-Cache-Control: max-age=600\r\n\r\n", 3600},
        {"no headers", std::nullopt, QByteArray(), 3600},
        {"the header as the very first line", std::nullopt, "Cache-Control: max-age=600\r\n\r\n", 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsersDirectoryInterval(c.refresh, c.headers), c.seconds);
    }
}

// ---- The address --------------------------------------------------------------------------------

TEST(UsersDirectoryAddressTest, ArgumentsThenPlaceholders)
{
    // The blank in the user name and the ampersand in the password show the difference between raw
    // %s arguments and encoded placeholders.
    AppSettings settings;
    settings.accountId = 1;
    settings.account.username = u"al ice"_s;
    settings.account.password = u"pa&ss"_s;
    settings.account.server = u"pbx.example"_s;
    struct Case
    {
        const char *name;
        QString address;
        QString expected;
        QString logged;
    };
    // %s arguments take the user name, password and server in order, inserted raw; a fourth %s
    // onwards becomes empty. %% becomes %, and any other percent sequence stays. Braced
    // placeholders expand as in the URL helpers. With the third argument true, the logging form
    // replaces the password and its MD5 with ***.
    const Case cases[] = {
        {"three arguments in order", u"http://h/d?u=%s&p=%s&s=%s"_s, u"http://h/d?u=al ice&p=pa&ss&s=pbx.example"_s,
         u"http://h/d?u=al ice&p=***&s=pbx.example"_s},
        {"more than three read nothing", u"%s/%s/%s/%s/%s"_s, u"al ice/pa&ss/pbx.example//"_s,
         u"al ice/***/pbx.example//"_s},
        {"other percent sequences stay", u"http://h/a%20b%d%%s%"_s, u"http://h/a%20b%d%s%"_s, u"http://h/a%20b%d%s%"_s},
        {"placeholders", u"http://{server}/d?u={username}&p={password}&m={md5_password}&t={time}"_s,
         u"http://pbx.example/d?u=al%20ice&p=pa%26ss&m=0c6b3bb3a1e4f1e51dafb94e5e0b2a2e&t=1700000000"_s,
         u"http://pbx.example/d?u=al%20ice&p=***&m=***&t=1700000000"_s},
        {"password in the user information", u"https://%s:%s@%s/book.xml"_s,
         u"https://al ice:pa&ss@pbx.example/book.xml"_s, u"https://al ice:***@pbx.example/book.xml"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString expected = c.expected;
        // Only the placeholder case has &m=. Its expected text holds a literal that is swapped for
        // the hash computed here, so the check does not rest on that literal.
        if (expected.contains(u"&m="_s)) {
            // The MD5 of the password, as the placeholder code writes it.
            const QString md5 = QString::fromLatin1(
                QCryptographicHash::hash(settings.account.password.toUtf8(), QCryptographicHash::Md5).toHex());
            expected.replace(u"0c6b3bb3a1e4f1e51dafb94e5e0b2a2e"_s, md5);
        }
        EXPECT_EQ(UsersDirectoryAddress(c.address, settings, false, 1700000000), expected);
        EXPECT_EQ(UsersDirectoryAddress(c.address, settings, true, 1700000000), c.logged);
        // Neither the raw nor the encoded password may appear in the logging form.
        EXPECT_FALSE(UsersDirectoryAddress(c.address, settings, true, 1700000000).contains(u"pa&ss"_s));
        EXPECT_FALSE(UsersDirectoryAddress(c.address, settings, true, 1700000000).contains(u"pa%26ss"_s));
    }
    // Without an account the arguments are empty.
    settings.accountId = 0;
    // With accountId 0 all three %s read empty. The masking flag and the time are left at their
    // defaults here.
    EXPECT_EQ(UsersDirectoryAddress(u"http://h/?u=%s&p=%s&s=%s"_s, settings), u"http://h/?u=&p=&s="_s);

    // An address needs the account when it holds %s or an account placeholder; a plain percent
    // escape such as %20 does not count.
    EXPECT_TRUE(UsersDirectoryNeedsAccount(u"http://h/%s"_s));
    EXPECT_TRUE(UsersDirectoryNeedsAccount(u"http://{server}/"_s));
    EXPECT_FALSE(UsersDirectoryNeedsAccount(u"http://h/a%20b"_s));
}

// ---- The merge ----------------------------------------------------------------------------------

Contact Local(const QString &name, const QString &number)
{
    Contact contact;
    contact.name = name;
    contact.number = number;
    return contact;
}

// Same record as Local with the directory mark set, the way parsed entries and earlier downloads
// carry it.
Contact Directory(const QString &name, const QString &number)
{
    Contact contact = Local(name, number);
    contact.directory = true;
    return contact;
}

// Records as "number:name" with a "D" for directory contacts, sorted by number.
QStringList Records(const std::vector<Contact> &records)
{
    QStringList lines;
    for (const Contact &record : records)
        lines << record.number + u':' + record.name + (record.directory ? u" D"_s : QString());
    // Sorting as text makes store and file comparisons independent of record order.
    lines.sort();
    return lines;
}

QStringList Records(const ContactsStore &store)
{
    std::vector<Contact> records;
    // The store hands out shared pointers; copying the contacts lets both overloads share one
    // formatter.
    for (const auto &record : store.records())
        records.push_back(*record);
    return Records(records);
}

// A file that cannot be opened, or contents ReadContactsFile rejects, gives an empty list, which
// fails the comparison instead of crashing the test.
QStringList FileRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto records = ReadContactsFile(file.readAll());
    return records ? Records(*records) : QStringList();
}

class UsersDirectoryMergeTest : public ::testing::Test
{
protected:
    // The file is written before the store is created, so LoadContacts reads both records. Table
    // tests call SetUp again per case; this rewrites the file and replaces the store, so every
    // case starts from the same two records.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_path = m_folder.filePath(u"Contacts.xml"_s);
        // One local contact, one directory contact from an earlier download.
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WriteContactsFile({Local(u"Local"_s, u"300"_s), Directory(u"Old"_s, u"900"_s)}));
        file.close();
        m_store = std::make_unique<ContactsStore>(m_path, nullptr);
        m_store->LoadContacts();
    }

    // Parses and merges in one step. A body that is not complete is recorded as a failure, but the
    // merge still runs. The result counts accepted entries and removed records.
    UsersDirectoryMerge merge(const QByteArray &body)
    {
        const UsersDirectoryDocument document = ParseUsersDirectory(body);
        EXPECT_TRUE(document.complete);
        return MergeUsersDirectory(*m_store, document.entries);
    }

    QTemporaryDir m_folder;
    QString m_path;
    std::unique_ptr<ContactsStore> m_store;
};

// The first download lists 200, 201 and the local 300; the second, in each shape, drops 200 and
// renames 201.
TEST_F(UsersDirectoryMergeTest, ASecondDownloadRemovesWhatWentAndUpdatesWhatChanged)
{
    // 200 and 201 are new, while 300 has the number of the local record.
    const QByteArray first = R"([{"name": "Desk", "number": "200"}, {"name": "Lab", "number": "201"},
                                 {"name": "From directory", "number": "300"}])";
    struct Case
    {
        const char *name;
        QByteArray second;
    };
    const Case cases[] = {
        {"json", R"({"items": [{"name": "Lab Ünit", "number": "201"}, {"name": "From directory", "number": "300"}]})"},
        {"contacts xml",
         "<contacts><contact name=\"Lab Ünit\" number=\"201\"/><contact number=\"300\" "
         "name=\"From directory\"/></contacts>"},
        {"yealink",
         "<YealinkIPPhoneBook><Menu><Unit Name=\"Lab Ünit\" Phone1=\"201\"/>"
         "<Unit Name=\"From directory\" Phone1=\"300\"/></Menu></YealinkIPPhoneBook>"},
        {"entry",
         "<d><entry><name>Lab Ünit</name><extension>201</extension></entry>"
         "<DirectoryEntry><Name>From directory</Name><Telephone>300</Telephone></DirectoryEntry></d>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets file and store so each shape meets the same starting records.
        SetUp();
        const UsersDirectoryMerge once = merge(first);
        EXPECT_EQ(once.accepted, 3);
        // The old directory contact was not listed; the local one took the directory's name.
        EXPECT_EQ(once.removed, 1);
        // 300 stays without D: matching a local record by number updates its fields but does not
        // mark it as a directory record.
        const QStringList afterFirst{u"200:Desk D"_s, u"201:Lab D"_s, u"300:From directory"_s};
        EXPECT_EQ(Records(*m_store), afterFirst);
        // The merge also writes the contacts file, so file and store must agree after every step.
        EXPECT_EQ(FileRecords(m_path), afterFirst);

        // 200 is no longer listed and is removed; 201 keeps its number and takes the new name.
        const UsersDirectoryMerge twice = merge(c.second);
        EXPECT_EQ(twice.accepted, 2);
        EXPECT_EQ(twice.removed, 1);
        const QStringList afterSecond{u"201:Lab Ünit D"_s, u"300:From directory"_s};
        EXPECT_EQ(Records(*m_store), afterSecond);
        EXPECT_EQ(FileRecords(m_path), afterSecond);
        // directoryStale is clear on every record once the merge has ended.
        for (const auto &record : m_store->records())
            EXPECT_FALSE(record->directoryStale);

        // A directory that no longer lists the local contact leaves it.
        EXPECT_EQ(merge("[]").removed, 1);
        EXPECT_EQ(Records(*m_store), QStringList{u"300:From directory"_s});
        EXPECT_EQ(FileRecords(m_path), QStringList{u"300:From directory"_s});
    }
}

TEST_F(UsersDirectoryMergeTest, OnlyListedFieldsChangeAndEntriesWithoutNumbersAreSkipped)
{
    m_store->AddContact(
        [] {
            Contact c = Directory(u"Desk"_s, u"200"_s);
            c.email = u"desk@example.org"_s;
            c.comment = u"kept"_s;
            return c;
        }(),
        true, false);
    // The entry for 200 lists only number and info, so name, email and comment keep their values.
    // The second entry has no number, phone or mobile, so it is skipped and not counted. The
    // removal is the old 900 directory record.
    const UsersDirectoryMerge result = merge(
        R"([{"number": "200", "info": "Room 4"}, {"name": "Nobody", "number": "", "phone": "", "mobile": ""}])");
    EXPECT_EQ(result.accepted, 1);
    EXPECT_EQ(result.removed, 1);
    const std::shared_ptr<Contact> desk = m_store->FindContactByNumber(u"200"_s);
    ASSERT_TRUE(desk);
    EXPECT_EQ(desk->name, u"Desk"_s);
    EXPECT_EQ(desk->email, u"desk@example.org"_s);
    EXPECT_EQ(desk->comment, u"kept"_s);
    EXPECT_EQ(desk->info, u"Room 4"_s);
    EXPECT_TRUE(desk->directory);
    EXPECT_EQ(Records(*m_store), (QStringList{u"200:Desk D"_s, u"300:Local"_s}));
}

TEST_F(UsersDirectoryMergeTest, AnActiveFilterIsClearedAndALocalTwinOfAGoneEntryStays)
{
    // A local contact with the number of a directory contact: the sweep goes by mark.
    m_store->AddContact(Local(u"Twin"_s, u"900"_s), true, true);
    // A filter is set first, so the test can show that the merge clears it and reports this once
    // through filterCleared.
    m_store->setFilter(u"Twin"_s);
    QSignalSpy cleared(m_store.get(), &ContactsStore::filterCleared);
    // 200 comes without a name and is stored with its number as the name. The directory record 900
    // is removed, while the local Twin with the same number stays because it lacks the mark.
    const UsersDirectoryMerge result = merge(R"([{"number": "200"}])");
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_FALSE(m_store->IsFiltered());
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(Records(*m_store), (QStringList{u"200:200 D"_s, u"300:Local"_s, u"900:Twin"_s}));
}

// ---- The download cycle -------------------------------------------------------------------------

// An HTTP server on 127.0.0.1 that answers every request with `answer` and closes.
class DirectoryServer : public QTcpServer
{
public:
    explicit DirectoryServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        // Port 0 lets the system choose a free port, which url() reads back.
        EXPECT_TRUE(listen(QHostAddress::LocalHost, 0));
    }

    QString url(const QString &pathAndQuery) const
    {
        return u"http://127.0.0.1:"_s + QString::number(serverPort()) + pathAndQuery;
    }

    QList<QByteArray> heads;

protected:
    // Each connection is buffered until the blank line that ends the request head. The head is
    // then recorded, the fixed answer written and the connection closed; a request body is not
    // waited for.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Shared so that the copy captured by the lambda keeps a single buffer alive across
        // readyRead calls.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // heads keeps the request line and headers, so tests can check the path and query that
            // were sent.
            heads += buffer->left(end + 4);
            socket->write(m_answer);
            socket->disconnectFromHost();
        });
        // The socket is parented to the server but freed as soon as its client disconnects.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QByteArray m_answer;
};

QByteArray Response(const QByteArray &statusLine, const QByteArray &body, const QByteArray &headers = {})
{
    // Extra headers must end in CRLF. Content-Length and Connection: close tell the client where
    // the body ends.
    return statusLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

class UsersDirectoryCycleTest : public UsersDirectoryMergeTest
{
protected:
    void SetUp() override
    {
        UsersDirectoryMergeTest::SetUp();
        m_settings.accountId = 1;
        m_settings.account.username = u"alice"_s;
        m_settings.account.password = u"s3cret"_s;
        m_settings.account.server = u"pbx.example"_s;
        // The tests set usersDirectory on m_settings only after this point, and they expect the
        // loads to use it.
        m_directory = std::make_unique<UsersDirectory>(m_settings, *m_store);
        // Logged lines are collected in m_log, so tests can check masking and order.
        m_directory->setLogger([this](const QString &line) { m_log << line; });
    }

    // Starts a load and waits for its end.
    bool loadOnce(const std::function<void()> &start)
    {
        // The spy must exist before start() runs, or an early emission could be missed; wait
        // returns false once kWaitMs passes.
        QSignalSpy loaded(m_directory.get(), &UsersDirectory::loaded);
        start();
        return loaded.wait(kWaitMs);
    }

    AppSettings m_settings;
    std::unique_ptr<UsersDirectory> m_directory;
    QStringList m_log;
};

TEST_F(UsersDirectoryCycleTest, TheAccountsDataGoesIntoTheAddressAfterRegistration)
{
    DirectoryServer server(
        Response("HTTP/1.1 200 OK", R"({"refresh": 30, "items": [{"name": "Desk", "number": "200"}]})"));
    m_settings.usersDirectory = server.url(u"/book?u=%s&p=%s&s=%s"_s);

    // The account's data is not known at engine start.
    m_directory->engineStarted();
    EXPECT_EQ(m_directory->httpClient().pendingCount(), 0);
    EXPECT_TRUE(m_log.isEmpty());

    // Registration loads with the account's raw values in the query.
    ASSERT_TRUE(loadOnce([this] { m_directory->accountRegistered(); }));
    ASSERT_EQ(server.heads.size(), 1);
    EXPECT_TRUE(server.heads.front().startsWith("GET /book?u=alice&p=s3cret&s=pbx.example HTTP/1.1\r\n"))
        << server.heads.front().toStdString();
    EXPECT_EQ(Records(*m_store), (QStringList{u"200:Desk D"_s, u"300:Local"_s}));
    EXPECT_TRUE(m_directory->refreshTimer().isActive());
    // The document's refresh 30 is raised to 60 seconds; the timer counts milliseconds.
    EXPECT_EQ(m_directory->refreshTimer().interval(), 60 * 1000);

    // The log has the address with the password masked.
    EXPECT_EQ(m_log.first(), u"Users directory load"_s);
    EXPECT_TRUE(m_log.contains(u"Begin UsersDirectoryLoad "_s + server.url(u"/book?u=alice&p=***&s=pbx.example"_s)))
        << m_log.join(u'\n').toStdString();
    EXPECT_TRUE(m_log.contains(u"Users directory loaded"_s));
    EXPECT_EQ(m_log.last(), u"End UsersDirectoryLoad"_s);
    // No log line may contain the raw password.
    for (const QString &line : std::as_const(m_log))
        EXPECT_FALSE(line.contains(u"s3cret"_s)) << line.toStdString();

    // Every registration loads again.
    ASSERT_TRUE(loadOnce([this] { m_directory->accountRegistered(); }));
    EXPECT_EQ(server.heads.size(), 2);
}

TEST_F(UsersDirectoryCycleTest, AnAddressWithoutAccountDataLoadsAtEngineStartAndTheTimerReloads)
{
    DirectoryServer server(Response("HTTP/1.1 200 OK", "<contacts><contact number=\"200\"/></contacts>",
                                    "Cache-Control: max-age=600\r\n"));
    m_settings.usersDirectory = server.url(u"/book.xml"_s);
    // An address without account data ignores registration and loads at engine start instead.
    m_directory->accountRegistered();
    EXPECT_EQ(m_directory->httpClient().pendingCount(), 0);
    ASSERT_TRUE(loadOnce([this] { m_directory->engineStarted(); }));
    // There is no refresh in the document, so the header's max-age 600 sets the timer.
    EXPECT_EQ(m_directory->refreshTimer().interval(), 600 * 1000);
    // The timer's turn: the same load.
    ASSERT_TRUE(
        loadOnce([this] { QMetaObject::invokeMethod(const_cast<QTimer *>(&m_directory->refreshTimer()), "timeout"); }));
    EXPECT_EQ(server.heads.size(), 2);

    // An emptied setting stops the cycle at the next load.
    m_settings.usersDirectory.clear();
    // With the setting emptied, load stops the timer and sends no request.
    m_directory->load();
    EXPECT_FALSE(m_directory->refreshTimer().isActive());
    EXPECT_EQ(m_directory->httpClient().pendingCount(), 0);
}

TEST_F(UsersDirectoryCycleTest, FailedDownloadsRemoveNothing)
{
    // A closed port refuses.
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        closedPort = closed.serverPort();
    }
    struct Case
    {
        const char *name;
        QByteArray answer;
        int seconds;
    };
    // As the cases show, a 404, an empty body or a refused connection keep the default 3600
    // despite any max-age. A malformed XML body uses the header's 600. An incomplete JSON document
    // uses its own refresh of 120.
    const Case cases[] = {
        {"not found", Response("HTTP/1.1 404 Not Found", "[]", "Cache-Control: max-age=600\r\n"), 3600},
        {"empty body", Response("HTTP/1.1 200 OK", "", "Cache-Control: max-age=600\r\n"), 3600},
        {"malformed", Response("HTTP/1.1 200 OK", "<contacts><contact number=\"1\">", "Cache-Control: max-age=600\r\n"),
         600},
        {"json without a list", Response("HTTP/1.1 200 OK", R"({"refresh": 120, "items": 5})"), 120},
        {"refused", QByteArray(), 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the store and the UsersDirectory, so each case starts from the written file.
        SetUp();
        DirectoryServer server(c.answer);
        // An empty answer selects the closed port; the server built for that case then gets no
        // request.
        m_settings.usersDirectory = c.answer.isEmpty()
            ? u"http://127.0.0.1:"_s + QString::number(closedPort) + u"/book"_s
            : server.url(u"/book"_s);
        const QStringList before = Records(*m_store);
        // The old directory record must be present, so that any wrongful removal would show.
        ASSERT_TRUE(before.contains(u"900:Old D"_s));
        ASSERT_TRUE(loadOnce([this] { m_directory->engineStarted(); }));
        EXPECT_EQ(Records(*m_store), before);
        EXPECT_EQ(FileRecords(m_path), before);
        EXPECT_EQ(m_directory->refreshTimer().interval(), c.seconds * 1000);
        // After a failure the timer is still running, with the interval chosen above.
        EXPECT_TRUE(m_directory->refreshTimer().isActive());
    }
}

TEST_F(UsersDirectoryCycleTest, TheMergeIsAnnouncedAroundIt)
{
    QSignalSpy starting(m_directory.get(), &UsersDirectory::mergeStarting);
    QSignalSpy finished(m_directory.get(), &UsersDirectory::mergeFinished);
    HttpRequest result;
    result.statusCode = 200;
    result.headers = "HTTP/1.1 200 OK\r\n\r\n";
    result.body = R"([{"number": "200", "name": 1}, 5, null])";
    // Called directly with a built result, without any network. Entry 200 has a name of the wrong
    // type and is stored under its number; 5 and null are ignored. The 900 record is removed.
    m_directory->downloadDone(result);
    EXPECT_EQ(starting.count(), 1);
    ASSERT_EQ(finished.count(), 1);
    // mergeFinished carries 1 as its first argument for this body.
    EXPECT_EQ(finished.first().first().toInt(), 1);
    EXPECT_EQ(Records(*m_store), (QStringList{u"200:200 D"_s, u"300:Local"_s}));
}

} // namespace
