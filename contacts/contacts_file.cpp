/*
 * Converts between Contact records and the bytes of Contacts.xml, and holds helpers that complete
 * a contact's name and number and find a name by number. Writing builds the document as text,
 * escapes each attribute through XmlAttributeText, and encodes it as UTF-8 after a fixed
 * declaration line. Reading first passes the bytes through WithLoneAmpersandsEscaped so that a
 * stray ampersand does not stop QXmlStreamReader. It then collects the contact elements inside the
 * first contacts element. Both directions take the text fields from kContactTextFields, so they
 * share the attribute names and their order.
 */
#include "contacts/contacts_file.h"

#include <QXmlStreamReader>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

QString XmlAttributeText(const QString &value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case u'<': text += u"&lt;"_s; break;
        case u'&': text += u"&amp;"_s; break;
        case u'>': text += u"&gt;"_s; break;
        case u'\'': text += u"&apos;"_s; break;
        case u'"': text += u"&quot;"_s; break;
        // An XML reader turns a line break or tab inside an attribute into a blank: as
        // character references they survive a save and a load.
        case u'\n': text += u"&#10;"_s; break;
        case u'\r': text += u"&#13;"_s; break;
        case u'\t': text += u"&#9;"_s; break;
        default:
            // Characters XML cannot hold (other control characters, U+FFFE, U+FFFF, a lone
            // surrogate) are left out: one of them, imported from a card or a CSV file, would
            // make the whole file unreadable.
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                break;
            // A valid pair is copied as two units and the index skips the low half. Any other
            // surrogate reaches the check below and is dropped, so "a" followed by a lone high
            // surrogate gives "a".
            if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
                text += c;
                text += value[++i];
                break;
            }
            if (c.isSurrogate())
                break;
            text += c;
            break;
        }
    }
    return text;
}

namespace {

// A lone ampersand is written out as an entity, so that the XML reader takes the file.
QByteArray WithLoneAmpersandsEscaped(const QByteArray &bytes)
{
    // Only these references keep their ampersand. Any other one, such as "&#65;", gets it escaped
    // and so reads back as literal text.
    static const QByteArray kEntities[]
        = {"&lt;", "&amp;", "&gt;", "&apos;", "&quot;", "&#39;", "&#10;", "&#13;", "&#9;"};
    QByteArray result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '&') {
            result += bytes[i];
            continue;
        }
        // The check looks only at the bytes from this ampersand on. For "a & b" the rest "& b"
        // starts no entity, and the ampersand becomes "&amp;".
        const QByteArrayView rest = QByteArrayView(bytes).sliced(i);
        bool known = false;
        for (const QByteArray &entity : kEntities)
            known = known || rest.startsWith(entity);
        result += known ? QByteArray("&") : QByteArray("&amp;");
    }
    return result;
}

} // namespace

QString ContactName(const Contact &contact)
{
    if (!contact.name.isEmpty())
        return contact.name;
    // When first and last name are equal only one is used, so "Ann" and "Ann" give "Ann", not "Ann
    // Ann". Two empty names give an empty text after trimming, and the result falls back to the
    // number.
    const QString joined = contact.firstname != contact.lastname ? u"%1 %2"_s.arg(contact.firstname, contact.lastname)
                                                                 : contact.firstname;
    const QString trimmed = joined.trimmed();
    return trimmed.isEmpty() ? contact.number : trimmed;
}

bool CompleteContact(Contact &contact)
{
    // The phone wins over the mobile, and a number already set is kept.
    if (contact.number.isEmpty())
        contact.number = !contact.phone.isEmpty() ? contact.phone : contact.mobile;
    if (contact.number.isEmpty())
        return false;
    if (contact.name.isEmpty())
        contact.name = ContactName(contact);
    return true;
}

QByteArray WriteContactsFile(const std::vector<Contact> &contacts)
{
    QString document;
    // An empty list is written as a self-closing root element.
    if (contacts.empty()) {
        document = u"<contacts/>\r\n"_s;
    } else {
        document = u"<contacts>\r\n"_s;
        for (const Contact &contact : contacts) {
            document += u"<contact"_s;
            // Every text attribute is written, even when it is empty, in kContactTextFields order,
            // and the two flags follow.
            for (const auto &[name, field] : kContactTextFields)
                document += u" %1=\"%2\""_s.arg(QString::fromUtf16(name), XmlAttributeText(contact.*field));
            document += u" presence=\"%1\" directory=\"%2\"/>\r\n"_s.arg(contact.presence ? u"1"_s : u"0"_s,
                                                                         contact.directory ? u"1"_s : u"0"_s);
        }
        document += u"</contacts>\r\n"_s;
    }
    // The declaration is added as bytes in front of the encoded document and carries the same CR
    // LF ending.
    return QByteArray("<?xml version=\"1.0\"?>\r\n") + document.toUtf8();
}

std::optional<std::vector<Contact>> ReadContactsFile(const QByteArray &bytes)
{
    QXmlStreamReader reader(WithLoneAmpersandsEscaped(bytes));
    std::vector<Contact> contacts;
    bool inside = false;
    bool seen = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // seen is never reset, so a second contacts element, nested or later, is skipped with
            // its contents instead of being read.
            if (!seen && reader.name() == u"contacts"_s) {
                // The first "contacts" element at the top level holds the contacts.
                seen = inside = true;
                continue;
            }
            if (inside && reader.name() == u"contact"_s) {
                Contact contact;
                const QXmlStreamAttributes attributes = reader.attributes();
                for (const auto &[name, field] : kContactTextFields)
                    contact.*field = attributes.value(QString::fromUtf16(name)).toString();
                contact.presence = attributes.value(u"presence"_s) == u"1"_s;
                contact.directory = attributes.value(u"directory"_s) == u"1"_s;
                contacts.push_back(std::move(contact));
            }
            // Every start element other than the first contacts element is skipped with its
            // children, so a contact's child elements and any nested contacts are ignored.
            reader.skipCurrentElement();
        }
    }
    // A parse error anywhere discards every contact read before it.
    if (reader.hasError())
        return std::nullopt;
    return contacts;
}

QString NameByNumber(const std::vector<Contact> &contacts, const QString &number,
                     const std::function<QString(const QString &)> &keyOf)
{
    QString fallback;
    for (const Contact &contact : contacts) {
        // keyOf runs once per contact on each call.
        const QString key = keyOf(contact.number);
        if (key == number)
            return contact.name;
        // A key shorter than four characters can only match exactly.
        if (key.size() < 4)
            continue;
        const qsizetype at = number.indexOf(key);
        // The key must end the number and begin at most three characters in, found at its first
        // occurrence. For the number "+495551234" and the key "5551234", at is 3 and 3 + 7 = 10,
        // so the key matches. A later match overwrites the fallback, while an exact match returns
        // at once.
        if (at >= 0 && at <= 3 && at + key.size() == number.size())
            fallback = contact.name;
    }
    return fallback;
}
