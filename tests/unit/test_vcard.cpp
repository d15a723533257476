#include "contacts/vcard.h"

#include "tests/unit/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The fields a card set, "key=value" in the contacts file's order; the flags are never set.
QStringList Summary(const Contact &c)
{
    const std::pair<QString, QString> texts[] = {
        {u"name"_s, c.name},
        {u"number"_s, c.number},
        {u"firstname"_s, c.firstname},
        {u"lastname"_s, c.lastname},
        {u"phone"_s, c.phone},
        {u"mobile"_s, c.mobile},
        {u"email"_s, c.email},
        {u"address"_s, c.address},
        {u"city"_s, c.city},
        {u"state"_s, c.state},
        {u"zip"_s, c.zip},
        {u"comment"_s, c.comment},
        {u"id"_s, c.id},
        {u"info"_s, c.info},
    };
    QStringList summary;
    for (const auto &[key, value] : texts) {
        if (!value.isEmpty())
            summary << key + u'=' + value;
    }
    if (c.presence || c.directory)
        summary << u"flags"_s;
    return summary;
}

QStringList Keys(const QStringList &summary)
{
    QStringList keys;
    for (const QString &entry : summary)
        keys << entry.section(u'=', 0, 0);
    return keys;
}

std::vector<QStringList> Read(const QByteArray &bytes)
{
    std::vector<QStringList> cards;
    for (const ImportedContact &card : ParseVCards(bytes)) {
        cards.push_back(Summary(card.contact));
        // A card supplies exactly the fields it set.
        EXPECT_EQ(card.fields, Keys(cards.back()));
    }
    return cards;
}

TEST(VCard, PropertiesMapToContactFields)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::vector<QStringList> cards;
    };
    const Case cases[] = {
        {"vCard 3.0",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;M.;Dr.;\r\nFN:Dr. Ann Lee\r\n"
         "TEL;TYPE=WORK,VOICE:+1 555 0100\r\nTEL;TYPE=CELL:+1 555 0199\r\n"
         "EMAIL;TYPE=INTERNET:ann@example.com\r\n"
         "ADR;TYPE=HOME:;;12 Main St;Springfield;IL;62701;USA\r\n"
         "NOTE:Met at the fair\r\nUID:urn:uuid:4fbe8971-0bc3\r\nEND:VCARD\r\n",
         {{u"name=Dr. Ann Lee"_s, u"number=+1 555 0100"_s, u"firstname=Ann"_s, u"lastname=Lee"_s,
           u"phone=+1 555 0100"_s, u"mobile=+1 555 0199"_s, u"email=ann@example.com"_s, u"address=12 Main St"_s,
           u"city=Springfield"_s, u"state=IL"_s, u"zip=62701"_s, u"comment=Met at the fair"_s,
           u"id=urn:uuid:4fbe8971-0bc3"_s}}},
        {"vCard 4.0 with tel: URIs and PREF=1",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Bob\n"
         "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-555-0100\n"
         "TEL;VALUE=uri;PREF=1;TYPE=\"voice,cell\":tel:+1-555-0199\n"
         "EMAIL:bob@home.example\nEMAIL;PREF=1:bob@work.example\nEND:VCARD\n",
         {{u"name=Bob"_s, u"number=+1-555-0199"_s, u"phone=+1-555-0100"_s, u"mobile=+1-555-0199"_s,
           u"email=bob@work.example"_s}}},
        {"the most preferred number wins, else the first",
         "BEGIN:VCARD\nTEL;PREF=3:300\nTEL;PREF=2:200\nTEL:100\nEND:VCARD\n"
         "BEGIN:VCARD\nTEL;TYPE=fax:900\nTEL;TYPE=home;TYPE=pref:400\nEND:VCARD\n"
         "BEGIN:VCARD\nTEL;TYPE=fax:900\nTEL;TYPE=pager:800\nEND:VCARD\n",
         {{u"number=200"_s, u"phone=300"_s}, {u"number=400"_s, u"phone=400"_s}, {u"number=900"_s}}},
        {"vCard 2.1 bare types, PREF and quoted-printable UTF-8",
         "BEGIN:VCARD\r\nVERSION:2.1\r\n"
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
         "TEL;HOME;VOICE:030 1234\r\nTEL;CELL;PREF:0170 5678\r\n"
         "NOTE;CHARSET=UTF-8;QUOTED-PRINTABLE:Gr=C3=BC=C3=9Fe aus=\r\n K=C3=B6ln =3D=\r\n=3D\r\n"
         "END:VCARD\r\n",
         {{u"number=0170 5678"_s, u"firstname=J\u00fcrgen"_s, u"lastname=M\u00fcller"_s, u"phone=030 1234"_s,
           u"mobile=0170 5678"_s, u"comment=Gr\u00fc\u00dfe aus K\u00f6ln =="_s}}},
        {"quoted-printable in another character set",
         "BEGIN:VCARD\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Bj=F6rk\nEND:VCARD\n",
         {{u"name=Bj\u00f6rk"_s}}},
        {"folded lines, CR LF or LF, space or tab",
         "BEGIN:VCARD\r\nFN:Jo\r\n hn Sm\n\tith\r\nNOTE:one \r\n  two\r\nEND:VCARD\r\n",
         {{u"name=John Smith"_s, u"comment=one  two"_s}}},
        {"escapes",
         "BEGIN:VCARD\nFN:Smith\\, John\nN:O\\;Brien;Pat;;;\n"
         "NOTE:line one\\nline two\\Nthree\\; a \\\\ and a C:\\temp\n"
         "ADR:PO Box 7;Suite 3;1 Long Rd\\, Unit 2;Town;;;\nEND:VCARD\n",
         {{u"name=Smith, John"_s, u"firstname=Pat"_s, u"lastname=O;Brien"_s,
           u"address=PO Box 7, Suite 3, 1 Long Rd, Unit 2"_s, u"city=Town"_s,
           u"comment=line one\nline two\nthree; a \\ and a C:\\temp"_s}}},
        {"groups and lower-case names",
         "begin:vcard\nitem1.tel:555\nitem1.X-ABLabel:_$!<Other>!$_\n"
         "ITEM2.EMAIL;type=INTERNET;type=pref:a@example.com\nitem3.fn:Ann\nend:vcard\n",
         {{u"name=Ann"_s, u"number=555"_s, u"phone=555"_s, u"email=a@example.com"_s}}},
        {"a colon in a quoted parameter",
         "BEGIN:VCARD\nTEL;X-LABEL=\"a:b\";TYPE=cell:555\nEND:VCARD\n",
         {{u"number=555"_s, u"mobile=555"_s}}},
        {"several cards, text between them ignored",
         "junk\nTEL:000\nBEGIN:VCARD\nFN:One\nTEL:1\nEND:VCARD\n\nFN:stray\nBEGIN:VCARD\nFN:Two\nEND:VCARD\n",
         {{u"name=One"_s, u"number=1"_s, u"phone=1"_s}, {u"name=Two"_s}}},
        {"a card without END before the next and at the end",
         "BEGIN:VCARD\nFN:One\nBEGIN:VCARD\nFN:Two\nEND:VCARD\nBEGIN:VCARD\nFN:Three\nTEL:3",
         {{u"name=One"_s}, {u"name=Two"_s}, {u"name=Three"_s, u"number=3"_s, u"phone=3"_s}}},
        {"an agent's card is not the contact's",
         "BEGIN:VCARD\nVERSION:2.1\nFN:Boss\nAGENT:\nBEGIN:VCARD\nFN:Secretary\nTEL:2\nEND:VCARD\n"
         "TEL:1\nEND:VCARD\n",
         {{u"name=Boss"_s, u"number=1"_s, u"phone=1"_s}}},
        {"the first of repeated single values",
         "BEGIN:VCARD\nFN:\nFN:First\nFN:Second\nN:A;B\nN:C;D\nNOTE:x\nNOTE:y\nEND:VCARD\n",
         {{u"name=First"_s, u"firstname=B"_s, u"lastname=A"_s, u"comment=x"_s}}},
        {"byte-order mark, other properties and encodings ignored",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\nFN:Z\xC3\xBC\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\nBDAY:1970-01-01\n"
         "TEL;TYPE=x-custom:7\nEND:VCARD\n",
         {{u"name=Z\u00fc"_s, u"number=7"_s}}},
        {"empty and unreadable input", "", {}},
        {"binary", QByteArray("\0\xFF\x01:\n;;:\n\"\n", 10), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.bytes), c.cards);
    }
}

TEST(VCard, Utf16FilesReadLikeUtf8)
{
    const QString text = u"BEGIN:VCARD\r\nFN:\u674e\u96f7\r\nTEL:+86 10\r\nEND:VCARD\r\n"_s;
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : text) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    const std::vector<QStringList> expected = {{u"name=\u674e\u96f7"_s, u"number=+86 10"_s, u"phone=+86 10"_s}};
    EXPECT_EQ(Read(text.toUtf8()), expected);
    EXPECT_EQ(Read(utf16), expected);
}

TEST(VCard, HostileInputIsCut)
{
    // A property over 1 MiB is skipped, the properties after it are still read.
    QByteArray big = "BEGIN:VCARD\nFN:Big\nNOTE:" + QByteArray(600 * 1024, 'x') + "\n " + QByteArray(600 * 1024, 'y')
        + "\nTEL:1\nEND:VCARD\n";
    EXPECT_EQ(Read(big), (std::vector<QStringList>{{u"name=Big"_s, u"number=1"_s, u"phone=1"_s}}));

    // Deep nesting is counted, not followed.
    QByteArray nested = "BEGIN:VCARD\nFN:Outer\nAGENT:\n";
    for (int i = 0; i < 100000; ++i)
        nested += "BEGIN:VCARD\nTEL:2\n";
    nested += "TEL:1\n";
    EXPECT_EQ(Read(nested), (std::vector<QStringList>{{u"name=Outer"_s}}));

    // Quoted-printable soft breaks over many lines join into one property, which is then too long.
    QByteArray soft = "BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:";
    for (int i = 0; i < 300000; ++i)
        soft += "=41=42=43=\n";
    soft += "\nFN:After\nEND:VCARD\n";
    EXPECT_EQ(Read(soft), (std::vector<QStringList>{{u"name=After"_s}}));

    // A name folded over many lines, each ending like a soft break, is read in one pass.
    QByteArray folded = "BEGIN:VCARD\nX=\n";
    for (int i = 0; i < 500000; ++i)
        folded += " =\n";
    folded += "FN:After\nEND:VCARD\n";
    EXPECT_EQ(Read(folded), (std::vector<QStringList>{{u"name=After"_s}}));
}

TEST(VCard, FilesAreReadWhole)
{
    QTemporaryDir dir;
    EXPECT_FALSE(ReadVCardFile(dir.filePath(u"missing.vcf"_s)));

    const QString path = dir.filePath(u"contacts.vcf"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\nFN:Ann\nTEL:200\nEND:VCARD\nBEGIN:VCARD\nFN:Bob\nEND:VCARD\n");
    file.close();
    const std::optional<std::vector<ImportedContact>> read = ReadVCardFile(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].contact.number, u"200"_s);
    EXPECT_EQ((*read)[0].fields, (QStringList{u"name"_s, u"number"_s, u"phone"_s}));
    EXPECT_EQ((*read)[1].contact.name, u"Bob"_s);
    EXPECT_EQ((*read)[1].fields, (QStringList{u"name"_s}));
}

} // namespace
