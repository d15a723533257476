/*
 * Reads and writes contacts as CSV through one table of sixteen fields, each naming the contact
 * member it fills and the headers it may appear under. An import reads the header row first and
 * maps each field to a column with FindColumns. ParseRows then turns every later non-empty row
 * into an ImportedContact, taking its rows from either a CCSVFile or a CsvReader over decoded
 * bytes. The export walks the same table, so it writes each field's first header and its columns
 * in table order, with the flags as "1" or "0".
 */
#include "contacts/contacts_csv.h"

#include "contacts/csv_file.h"

#include <array>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A contact field as the CSV files hold it: a text or a flag written as "1" or "0".
struct CsvField
{
    // The name recorded in ImportedContact::fields when a row supplies this field.
    const char16_t *key;
    // The header the export writes first, then the other headers the import knows it by.
    std::array<const char16_t *, 3> headers;
    // Exactly one of the two member pointers is set: text for a string member, flag for a bool
    // member. ParseRows and WriteContactsCsv test text first.
    QString Contact::*text = nullptr;
    bool Contact::*flag = nullptr;
};

// The order here is the export's column order, and FindColumns returns its indexes in this order
// too, so ParseRows' kNumber, kPhone and kMobile (1, 4, 5) depend on it. Header slots left out of
// an entry are null and are skipped.
const std::array<CsvField, 16> kFields{{
    {u"name", {u"Name"}, &Contact::name},
    {u"number", {u"Number", u"Primary Phone"}, &Contact::number},
    {u"firstname", {u"First Name", u"Given Name"}, &Contact::firstname},
    {u"lastname", {u"Last Name", u"Family Name"}, &Contact::lastname},
    {u"phone", {u"Phone Number", u"Home Phone", u"Phone 2 - Value"}, &Contact::phone},
    {u"mobile", {u"Mobile Number", u"Mobile Phone", u"Phone 1 - Value"}, &Contact::mobile},
    {u"email", {u"E-mail Address", u"E-mail 1 - Value"}, &Contact::email},
    {u"address", {u"Address", u"Home Address"}, &Contact::address},
    {u"city", {u"City", u"Home City"}, &Contact::city},
    {u"state", {u"State", u"Home State"}, &Contact::state},
    {u"zip", {u"Postal Code", u"Home Postal Code"}, &Contact::zip},
    {u"comment", {u"Comment", u"Notes"}, &Contact::comment},
    {u"id", {u"Id"}, &Contact::id},
    {u"info", {u"Info"}, &Contact::info},
    {u"presence", {u"Presence"}, nullptr, &Contact::presence},
    {u"directory", {u"Directory"}, nullptr, &Contact::directory},
}};

// The column of each field in kFields' order; -1 when the header has none.
std::array<qsizetype, kFields.size()> FindColumns(const QStringList &header)
{
    std::array<qsizetype, kFields.size()> columns;
    for (size_t f = 0; f < kFields.size(); ++f) {
        columns[f] = -1;
        // The column loop stops at the first column that any of the field's headers matches. With
        // "Phone Number" in column 2 and "Home Phone" in column 7, the phone field takes column 2.
        for (qsizetype c = 0; c < header.size() && columns[f] < 0; ++c) {
            for (const char16_t *name : kFields[f].headers) {
                if (name && header[c].compare(QStringView(name), Qt::CaseInsensitive) == 0) {
                    columns[f] = c;
                    break;
                }
            }
        }
    }
    return columns;
}

ContactsImport ParseRows(const std::function<bool(QStringList &)> &readRow)
{
    ContactsImport result;
    QStringList row;
    // An empty source gives status Nothing with no rows.
    if (!readRow(row))
        return result;
    const auto columns = FindColumns(row);
    // Without a number column no row could be stored.
    constexpr size_t kNumber = 1, kPhone = 4, kMobile = 5;
    if (columns[kNumber] < 0 && columns[kPhone] < 0 && columns[kMobile] < 0) {
        result.status = ContactsImport::Status::UnknownFormat;
        return result;
    }
    result.status = ContactsImport::Status::Rows;
    while (readRow(row)) {
        if (row.isEmpty())
            continue;
        ImportedContact imported;
        for (size_t f = 0; f < kFields.size(); ++f) {
            // A short row leaves its missing trailing fields out of imported.fields, so the store
            // can tell them from cells that are present but empty.
            if (columns[f] < 0 || columns[f] >= row.size())
                continue;
            const QString &cell = row[columns[f]];
            if (kFields[f].text)
                imported.contact.*kFields[f].text = cell;
            else
                imported.contact.*kFields[f].flag = cell == u"1";
            imported.fields << QString::fromUtf16(kFields[f].key);
        }
        result.rows.push_back(std::move(imported));
    }
    return result;
}

} // namespace

ContactsImport ReadContactsCsv(const QString &path)
{
    CCSVFile file;
    // A file that cannot be opened gives a default ContactsImport, whose status is Nothing.
    if (!file.OpenForReading(path))
        return {};
    return ParseRows([&file](QStringList &row) { return file.ReadRow(row); });
}

ContactsImport ParseContactsCsv(const QByteArray &bytes)
{
    // The bytes are decoded to text first, and only the text of the result is parsed.
    CsvReader reader(DecodeCsvBytes(bytes).text);
    return ParseRows([&reader](QStringList &row) { return reader.readRow(row); });
}

bool WriteContactsCsv(const QString &path, const std::vector<Contact> &contacts)
{
    CCSVFile file;
    if (!file.OpenForWriting(path))
        return false;
    QStringList header;
    for (const CsvField &field : kFields)
        header << QString::fromUtf16(field.headers[0]);
    bool written = file.WriteRow(header);
    for (const Contact &contact : contacts) {
        QStringList row;
        for (const CsvField &field : kFields) {
            if (field.text)
                row << contact.*field.text;
            else
                row << (contact.*field.flag ? u"1"_s : u"0"_s);
        }
        // The row is written before written is tested, so one failed row does not stop the
        // remaining rows from being written, yet the result stays false.
        written = file.WriteRow(row) && written;
    }
    // Close runs even after a failed row, and its result also counts.
    return file.Close() && written;
}
