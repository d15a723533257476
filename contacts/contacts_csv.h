#pragma once

#include "contacts/contacts_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// One row of an import: the contact and the names of the fields the row supplied ("name",
// "number", "firstname", ... "directory", as in Contacts.xml), in that order. The store uses the
// list to tell a field left empty from a field the file did not have.
struct ImportedContact
{
    Contact contact;
    QStringList fields;
};

struct ContactsImport
{
    // Nothing: the file could not be read or has no first row. UnknownFormat: the header row
    // names none of the number columns.
    enum class Status { Nothing, UnknownFormat, Rows };
    Status status = Status::Nothing;
    std::vector<ImportedContact> rows;
};

// A contacts CSV file: a header row, then one contact per row. Columns are found by their
// header, ignoring case, under the phone's own names and those of the common address book
// exports; the leftmost column wins when several name the same field. Rows are returned as they
// are, blank lines left out: the store decides which it takes.
ContactsImport ReadContactsCsv(const QString &path);
// The same from the file's bytes.
ContactsImport ParseContactsCsv(const QByteArray &bytes);

// Writes the contacts, in the order given, under the header row the import reads back with
// every field. False when the file could not be written.
bool WriteContactsCsv(const QString &path, const std::vector<Contact> &contacts);
