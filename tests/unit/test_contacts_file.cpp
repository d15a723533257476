#include "contacts/contacts_file.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

Contact Named(const QString &name, const QString &number)
{
    Contact contact;
    contact.name = name;
    contact.number = number;
    return contact;
}

TEST(ContactsFile, NameRule)
{
    struct Case
    {
        const char *name;
        QString given, first, last, number, expected;
    };
    const Case cases[] = {
        {"first name only", {}, u"Ann"_s, {}, u"200"_s, u"Ann"_s},
        {"first and last name", {}, u"Ann"_s, u"Lee"_s, u"200"_s, u"Ann Lee"_s},
        {"the same first and last name", {}, u"Lee"_s, u"Lee"_s, u"200"_s, u"Lee"_s},
        {"no names: the number", {}, {}, {}, u"200"_s, u"200"_s},
        {"last name only is trimmed", {}, {}, u"Lee"_s, u"200"_s, u"Lee"_s},
        {"a given name stays as it is", u" Boss "_s, u"Ann"_s, u"Lee"_s, u"200"_s, u" Boss "_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Contact contact;
        contact.name = c.given;
        contact.firstname = c.first;
        contact.lastname = c.last;
        contact.number = c.number;
        EXPECT_EQ(ContactName(contact), c.expected);
    }
}

TEST(ContactsFile, WrittenByteForByte)
{
    EXPECT_EQ(WriteContactsFile({}), QByteArray("<?xml version=\"1.0\"?>\r\n<contacts/>\r\n"));

    Contact bob = Named(u"Bob <\"&'> J\u00f6rg"_s, u"200"_s);
    bob.comment = u"two\nlines"_s;
    bob.presence = true;
    const QByteArray expected
        = "<?xml version=\"1.0\"?>\r\n<contacts>\r\n"
          "<contact name=\"Bob &lt;&quot;&amp;&apos;&gt; J\xC3\xB6rg\" number=\"200\" "
          "firstname=\"\" lastname=\"\" phone=\"\" mobile=\"\" email=\"\" address=\"\" city=\"\" "
          "state=\"\" zip=\"\" comment=\"two&#10;lines\" id=\"\" info=\"\" presence=\"1\" "
          "directory=\"0\"/>\r\n"
          "<contact name=\"Carol\" number=\"300\" firstname=\"\" lastname=\"\" phone=\"\" "
          "mobile=\"\" email=\"\" address=\"\" city=\"\" state=\"\" zip=\"\" comment=\"\" id=\"\" "
          "info=\"\" presence=\"0\" directory=\"0\"/>\r\n"
          "</contacts>\r\n";
    EXPECT_EQ(WriteContactsFile({bob, Named(u"Carol"_s, u"300"_s)}), expected);
}

TEST(ContactsFile, WhatIsWrittenReadsBack)
{
    Contact full = Named(u"A <b> & \"c\" 'd'"_s, u"sip:a@pbx.example"_s);
    full.firstname = u"A"_s;
    full.lastname = u"B"_s;
    full.phone = u"+1 555"_s;
    full.mobile = u"555"_s;
    full.email = u"a@example.org"_s;
    full.address = u"Main St. 1"_s;
    full.city = u"S\u00e3o Paulo"_s;
    full.state = u"SP"_s;
    full.zip = u"01000"_s;
    full.comment = u"line one\nline two"_s;
    full.id = u"42"_s;
    full.info = u"Online"_s;
    full.presence = true;
    full.directory = true;
    const std::optional<std::vector<Contact>> read = ReadContactsFile(WriteContactsFile({full, Named(u"x"_s, u"1"_s)}));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    const Contact &back = read->front();
    EXPECT_EQ(back.name, full.name);
    EXPECT_EQ(back.number, full.number);
    EXPECT_EQ(back.city, full.city);
    EXPECT_EQ(back.comment, full.comment);
    EXPECT_EQ(back.id, full.id);
    EXPECT_EQ(back.info, full.info);
    EXPECT_TRUE(back.presence);
    EXPECT_TRUE(back.directory);
    EXPECT_EQ(read->back().number, u"1"_s);
}

// A character XML cannot hold, as an import may bring in, is left out instead of making the
// whole file unreadable; characters beyond the first plane stay.
TEST(ContactsFile, CharactersXmlCannotHoldAreLeftOut)
{
    Contact odd = Named(u"A\u0001B\uFFFEC"_s + QChar(0xD800) + u"D \U0001F600"_s, u"1\u001F2"_s);
    const std::optional<std::vector<Contact>> read = ReadContactsFile(WriteContactsFile({odd}));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().name, u"ABCD \U0001F600"_s);
    EXPECT_EQ(read->front().number, u"12"_s);
}

TEST(ContactsFile, ReadingRules)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::optional<std::vector<QString>> numbers; // none: does not parse
        QString firstName;
    };
    const Case cases[] = {
        {"missing attributes read empty", "<contacts><contact number=\"1\"/></contacts>", {{u"1"_s}}, {}},
        {"other elements are skipped",
         "<contacts><group/><contact number=\"1\"/><x><contact number=\"9\"/></x></contacts>",
         {{u"1"_s}},
         {}},
        {"names are case-sensitive",
         "<contacts><Contact number=\"1\"/><contact number=\"2\"/></contacts>",
         {{u"2"_s}},
         {}},
        {"another root holds no contacts", "<book><contact number=\"1\"/></book>", {{}}, {}},
        {"the apostrophe's number and a lone ampersand",
         "<contacts><contact number=\"1\" name=\"O&#39;Hara &amp; Tom & Jerry &nbsp;\"/></contacts>",
         {{u"1"_s}},
         u"O'Hara & Tom & Jerry &nbsp;"_s},
        {"flags are true only for 1", "<contacts><contact number=\"1\" presence=\"true\"/></contacts>", {{u"1"_s}}, {}},
        {"not well formed", "<contacts><contact number=\"1\"></contacts>", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::vector<Contact>> read = ReadContactsFile(c.bytes);
        ASSERT_EQ(read.has_value(), c.numbers.has_value());
        if (!read)
            continue;
        std::vector<QString> numbers;
        for (const Contact &contact : *read) {
            numbers.push_back(contact.number);
            EXPECT_FALSE(contact.presence);
        }
        EXPECT_EQ(numbers, *c.numbers);
        if (!read->empty()) {
            EXPECT_EQ(read->front().name, c.firstName);
        }
    }
}

TEST(ContactsFile, NameByNumberPrefersExactThenTheLastSuffix)
{
    // The key of a contact's number is the number without "+" here, standing in for the dial plan.
    const auto key = [](const QString &number) { return number.startsWith(u'+') ? number.mid(1) : number; };
    const std::vector<Contact> contacts
        = {Named(u"Suffix A"_s, u"5551234"_s), Named(u"Short"_s, u"123"_s), Named(u"Suffix B"_s, u"+5551234"_s)};
    struct Case
    {
        const char *name;
        QString number;
        QString expected;
    };
    const Case cases[] = {
        {"three characters in front", u"+15551234"_s, u"Suffix B"_s},
        {"two zeros in front", u"005551234"_s, u"Suffix B"_s},
        {"four characters in front", u"12345551234"_s, QString()},
        {"exact wins over a suffix", u"5551234"_s, u"Suffix A"_s},
        {"a short key matches only exactly", u"9123"_s, QString()},
        {"a short key matching exactly", u"123"_s, u"Short"_s},
        {"nothing", u"777"_s, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameByNumber(contacts, c.number, key), c.expected);
    }
}

} // namespace
