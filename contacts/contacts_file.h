#pragma once

#include <QByteArray>
#include <QString>

#include <array>

#include <functional>
#include <optional>
#include <vector>

// One record of the address book.
struct Contact
{
    QString name;
    // What is dialed for the contact; the record's key.
    QString number;
    QString firstname;
    QString lastname;
    QString phone;
    QString mobile;
    QString email;
    QString address;
    QString city;
    QString state;
    QString zip;
    QString comment;
    // Carried in from an import or the users directory; kept, never shown.
    QString id;
    // The third column: the directory's text, or the buddy's status.
    QString info;
    bool presence = false;
    bool directory = false;
    // Not saved: the presence image (7: no presence), ringing, and the directory merge's mark.
    int image = 7;
    bool ringing = false;
    bool directoryStale = false;
};

// A text field of a contact and the name it is stored and listed under.
struct ContactTextField
{
    const char16_t *name;
    QString Contact::*member;
};
// The fourteen text fields in the order Contacts.xml writes them (the two flags follow them).
inline constexpr std::array<ContactTextField, 14> kContactTextFields{{
    {u"name", &Contact::name},
    {u"number", &Contact::number},
    {u"firstname", &Contact::firstname},
    {u"lastname", &Contact::lastname},
    {u"phone", &Contact::phone},
    {u"mobile", &Contact::mobile},
    {u"email", &Contact::email},
    {u"address", &Contact::address},
    {u"city", &Contact::city},
    {u"state", &Contact::state},
    {u"zip", &Contact::zip},
    {u"comment", &Contact::comment},
    {u"id", &Contact::id},
    {u"info", &Contact::info},
}};

// Completes a contact as it is stored: the number from the phone, else the mobile, when it has
// none, and the name rule. False when it is left without a number.
bool CompleteContact(Contact &contact);

// An attribute value as the phone's XML files write it: "<", "&", ">", "'" and the double quote
// as entities; line breaks and tabs as character references, so that they survive a reader.
QString XmlAttributeText(const QString &value);

// The name shown for a contact stored without one: "first last" when the two differ, else the
// first name; trimmed; the number when that leaves nothing. A given name is kept as it is.
QString ContactName(const Contact &contact);

// Contacts.xml as the phone writes it, byte for byte, with the contacts in the order given: the
// XML declaration line, then the UTF-8 document with CR LF line ends and all sixteen attributes.
QByteArray WriteContactsFile(const std::vector<Contact> &contacts);

// The contacts of a Contacts.xml, in document order; none when it does not parse. An ampersand
// that starts no known entity reads as a plain ampersand.
std::optional<std::vector<Contact>> ReadContactsFile(const QByteArray &bytes);

// The name to show for a party's number (the user part of its address, or the host): the contact
// whose key equals it, else the last contact whose key of at least four characters ends it with
// at most three characters in front; empty when none. keyOf turns a contact's number into its key.
QString NameByNumber(const std::vector<Contact> &contacts, const QString &number,
                     const std::function<QString(const QString &)> &keyOf);
