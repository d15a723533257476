#include "contacts/contacts_csv.h"

#include "tests/unit/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList kAllFields
    = {u"name"_s, u"number"_s, u"firstname"_s, u"lastname"_s, u"phone"_s, u"mobile"_s, u"email"_s,    u"address"_s,
       u"city"_s, u"state"_s,  u"zip"_s,       u"comment"_s,  u"id"_s,    u"info"_s,   u"presence"_s, u"directory"_s};

// Every stored value of a contact, one "key=value" per field, so that a failure shows which one.
QStringList Values(const Contact &c)
{
    const QString texts[] = {c.name,    c.number, c.firstname, c.lastname, c.phone,   c.mobile, c.email,
                             c.address, c.city,   c.state,     c.zip,      c.comment, c.id,     c.info};
    QStringList values;
    for (qsizetype i = 0; i < std::ssize(texts); ++i)
        values << kAllFields[i] + u'=' + texts[i];
    values << u"presence=%1"_s.arg(c.presence ? 1 : 0) << u"directory=%1"_s.arg(c.directory ? 1 : 0);
    return values;
}

// The values a row is expected to set, over an empty contact.
QStringList ValuesWith(std::initializer_list<std::pair<QString, QString>> set)
{
    QStringList values = Values(Contact());
    for (const auto &[key, value] : set)
        values[kAllFields.indexOf(key)] = key + u'=' + value;
    return values;
}

TEST(ContactsCsv, ColumnsAreFoundByTheirHeaders)
{
    struct Row
    {
        QStringList values;
        QStringList fields;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"headers in any case",
         "given name,FAMILY NAME,MOBILE PHONE,e-mail address\nAnn,Lee,555 1234,ann@example.com\n",
         {{ValuesWith({{u"firstname"_s, u"Ann"_s},
                       {u"lastname"_s, u"Lee"_s},
                       {u"mobile"_s, u"555 1234"_s},
                       {u"email"_s, u"ann@example.com"_s}}),
           {u"firstname"_s, u"lastname"_s, u"mobile"_s, u"email"_s}}}},
        {"the leftmost of two number columns wins",
         "Primary Phone,Name,Number\n100,Bob,200\n",
         {{ValuesWith({{u"name"_s, u"Bob"_s}, {u"number"_s, u"100"_s}}), {u"name"_s, u"number"_s}}}},
        {"an address book export's headers",
         "Given Name,Family Name,Notes,Phone 1 - Value,Phone 2 - Value,E-mail 1 - Value,Home City\n"
         "Ann,Lee,met at the fair,+1 555,+1 666,ann@example.com,Springfield\n",
         {{ValuesWith({{u"firstname"_s, u"Ann"_s},
                       {u"lastname"_s, u"Lee"_s},
                       {u"comment"_s, u"met at the fair"_s},
                       {u"mobile"_s, u"+1 555"_s},
                       {u"phone"_s, u"+1 666"_s},
                       {u"email"_s, u"ann@example.com"_s},
                       {u"city"_s, u"Springfield"_s}}),
           {u"firstname"_s, u"lastname"_s, u"phone"_s, u"mobile"_s, u"email"_s, u"city"_s, u"comment"_s}}}},
        {"a short row supplies only the cells it has",
         "Name,Number,E-mail Address,Comment\nBob,200\nCarol,300,carol@example.com\n",
         {{ValuesWith({{u"name"_s, u"Bob"_s}, {u"number"_s, u"200"_s}}), {u"name"_s, u"number"_s}},
          {ValuesWith({{u"name"_s, u"Carol"_s}, {u"number"_s, u"300"_s}, {u"email"_s, u"carol@example.com"_s}}),
           {u"name"_s, u"number"_s, u"email"_s}}}},
        {"an empty last cell is no cell, an empty middle one is",
         "Name,Number,Comment\nBob,\n,400,x\n",
         {{ValuesWith({{u"name"_s, u"Bob"_s}}), {u"name"_s}},
          {ValuesWith({{u"number"_s, u"400"_s}, {u"comment"_s, u"x"_s}}), {u"name"_s, u"number"_s, u"comment"_s}}}},
        {"flags are set by 1 alone",
         "Number,Presence,Directory\n200,1,yes\n300,0,1\n",
         {{ValuesWith({{u"number"_s, u"200"_s}, {u"presence"_s, u"1"_s}}),
           {u"number"_s, u"presence"_s, u"directory"_s}},
          {ValuesWith({{u"number"_s, u"300"_s}, {u"directory"_s, u"1"_s}}),
           {u"number"_s, u"presence"_s, u"directory"_s}}}},
        {"blank lines are skipped, unknown columns ignored",
         "Nickname,Home Phone\r\n\r\nBobby,200\r\n   \r\n",
         {{ValuesWith({{u"phone"_s, u"200"_s}}), {u"phone"_s}}}},
        {"a header without rows", "Number\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ContactsImport read = ParseContactsCsv(c.bytes);
        EXPECT_EQ(read.status, ContactsImport::Status::Rows);
        ASSERT_EQ(read.rows.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(Values(read.rows[i].contact), c.rows[i].values);
            EXPECT_EQ(read.rows[i].fields, c.rows[i].fields);
        }
    }
}

TEST(ContactsCsv, FilesWithoutANumberColumnAreRefused)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        ContactsImport::Status status;
    };
    const Case cases[] = {
        {"an empty file", {}, ContactsImport::Status::Nothing},
        {"only a byte-order mark", "\xEF\xBB\xBF", ContactsImport::Status::Nothing},
        {"names and addresses only", "Name,E-mail Address\nBob,bob@example.com\n",
         ContactsImport::Status::UnknownFormat},
        {"a header almost matching", "Numbers,Phone,Mobile\n1,2,3\n", ContactsImport::Status::UnknownFormat},
        {"the first line is the header even when blank", "\nNumber\n200\n", ContactsImport::Status::UnknownFormat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ContactsImport read = ParseContactsCsv(c.bytes);
        EXPECT_EQ(read.status, c.status);
        EXPECT_TRUE(read.rows.empty());
    }

    QTemporaryDir dir;
    EXPECT_EQ(ReadContactsCsv(dir.filePath(u"missing.csv"_s)).status, ContactsImport::Status::Nothing);
}

TEST(ContactsCsv, ExportedContactsImportWithEveryField)
{
    Contact full;
    full.name = u"Smith, John"_s;
    full.number = u"sip:john@pbx.example"_s;
    full.firstname = u"John"_s;
    full.lastname = u"Smith"_s;
    full.phone = u"+1 555 0100"_s;
    full.mobile = u"+1 555 0199"_s;
    full.email = u"john@example.com"_s;
    full.address = u"12 Main St\nApt 4"_s;
    full.city = u"J\u00f6nk\u00f6ping"_s;
    full.state = u"Sm\u00e5land"_s;
    full.zip = u"553 21"_s;
    full.comment = u"says \"hi\", often; \"quoted\""_s;
    full.id = u"4f0c-11"_s;
    full.info = u"Available"_s;
    full.presence = true;
    Contact sparse;
    sparse.number = u"200"_s;
    sparse.directory = true;
    const std::vector<Contact> contacts = {full, sparse};

    QTemporaryDir dir;
    const QString path = dir.filePath(u"Contacts.csv"_s);
    ASSERT_TRUE(WriteContactsCsv(path, contacts));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                                 "Name,Number,First Name,Last Name,Phone Number,Mobile Number,E-mail Address,"
                                 "Address,City,State,Postal Code,Comment,Id,Info,Presence,Directory\n"
                                 "\"Smith, John\",sip:john@pbx.example,John,Smith,"));
    EXPECT_TRUE(bytes.endsWith("\n,200,,,,,,,,,,,,,0,1\n"));

    const ContactsImport read = ReadContactsCsv(path);
    ASSERT_EQ(read.status, ContactsImport::Status::Rows);
    ASSERT_EQ(read.rows.size(), contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i) {
        EXPECT_EQ(Values(read.rows[i].contact), Values(contacts[i]));
        EXPECT_EQ(read.rows[i].fields, kAllFields);
    }

    EXPECT_TRUE(WriteContactsCsv(path, {}));
    EXPECT_EQ(ReadContactsCsv(path).rows.size(), 0u);
    EXPECT_FALSE(WriteContactsCsv(dir.filePath(u"missing/Contacts.csv"_s), contacts));
}

TEST(ContactsCsv, Utf16FilesImportLikeUtf8)
{
    const QString text = u"Name,Mobile Phone\r\n\"M\u00fcller, J\u00fcrgen\",+49 170 1\r\n\u674e\u96f7,+86 10\r\n"_s;
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : text) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"utf16.csv"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(utf16), utf16.size());
    file.close();

    const ContactsImport fromUtf8 = ParseContactsCsv(text.toUtf8());
    for (const ContactsImport &read : {ReadContactsCsv(path), ParseContactsCsv(utf16)}) {
        ASSERT_EQ(read.status, ContactsImport::Status::Rows);
        ASSERT_EQ(read.rows.size(), 2u);
        EXPECT_EQ(read.rows[0].contact.name, u"M\u00fcller, J\u00fcrgen"_s);
        for (size_t i = 0; i < read.rows.size(); ++i) {
            EXPECT_EQ(Values(read.rows[i].contact), Values(fromUtf8.rows[i].contact));
            EXPECT_EQ(read.rows[i].fields, (QStringList{u"name"_s, u"mobile"_s}));
        }
    }
}

} // namespace
