/*
 * Keeps the address book as a list of shared Contact records, loads it from and saves it to the
 * contacts XML file, and answers name lookups by number. A load reuses the cached file records
 * while unsaved records are pending or the file's size and modification time are unchanged. When
 * the file cannot be opened, the load moves the settings file's old [Contacts] section over
 * instead. Changes go through AddContact and removeWhere, which emit row signals, mark the lookup
 * index stale and, with presence active, subscribe or unsubscribe records. A filter drops records
 * from the list itself, so the operations that need every record clear it first.
 */
#include "contacts/contacts_store.h"

#include "app/atomic_file.h"
#include "app/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kOldSection = u"Contacts"_s;
// Texts longer than this compare as if cut here, as the list's item texts are.
constexpr qsizetype kSortTextLimit = 511;

bool Listed(const std::optional<QStringList> &fields, const QString &name)
{
    // No field list means the caller supplies every field.
    return !fields || fields->contains(name);
}

// The number and the presence flag have rules of their own.
bool CopiedOneByOne(const ContactTextField &field)
{
    // Only the number is excluded; updateRecord handles it after the other text fields.
    return field.member != &Contact::number;
}

// The stored fields of `from`, without the runtime state of `to`.
void CopyStoredFields(const Contact &from, Contact &to)
{
    for (const ContactTextField &field : kContactTextFields)
        to.*field.member = from.*field.member;
    to.presence = from.presence;
    to.directory = from.directory;
}

// One record of the old INI format: "number;name;presence;directory", a value without any ";"
// being both number and name.
Contact OldFormatRecord(const QString &value)
{
    Contact contact;
    const QStringList parts = value.split(u';');
    // split always yields at least one part, so "5551234" gives that text as both number and name.
    // "5551234;Ann;1" sets presence and leaves directory false.
    contact.number = parts.at(0);
    contact.name = parts.size() > 1 ? parts.at(1) : value;
    contact.presence = parts.size() > 2 && parts.at(2) == u"1"_s;
    contact.directory = parts.size() > 3 && parts.at(3) == u"1"_s;
    return contact;
}

} // namespace

const QStringList &ContactsStore::FieldNames()
{
    // Built once: the fourteen text field names in kContactTextFields order, then presence and
    // directory, which are the same names the CSV import lists in ImportedContact::fields.
    static const QStringList names = [] {
        QStringList all;
        for (const ContactTextField &field : kContactTextFields)
            all << QString::fromUtf16(field.name);
        return all << u"presence"_s << u"directory"_s;
    }();
    return names;
}

ContactsStore::ContactsStore(QString path, SettingsStore *settings, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_settings(settings)
{ }

ContactsStore::~ContactsStore() = default;

void ContactsStore::setKeyOf(KeyOf keyOf, KeyContext context)
{
    m_keyOf = std::move(keyOf);
    m_keyContext = std::move(context);
    // The cached keys came from the old function, so they and the index are dropped, and
    // buildIndex rebuilds both on the next lookup.
    m_keyCache.clear();
    m_indexValid = false;
}

QString ContactsStore::ColumnText(const Contact &contact, int column)
{
    switch (column) {
    case 0: return contact.name;
    case 1: return contact.number;
    case 2: return contact.info;
    default: return {};
    }
}

bool ContactsStore::IsFiltered(const Contact &contact) const
{
    if (m_filter.isEmpty())
        return false;
    // The filter's lowered copy is kept in m_filterLower. A record passes when its lowered name or
    // number contains that copy.
    return !contact.name.toLower().contains(m_filterLower) && !contact.number.toLower().contains(m_filterLower);
}

int ContactsStore::rowOf(const Contact *contact) const
{
    // The search compares pointers, so a row is found only for a record the list holds, not for an
    // equal copy.
    const auto it = std::find_if(m_list.begin(), m_list.end(),
                                 [contact](const std::shared_ptr<Contact> &record) { return record.get() == contact; });
    return it == m_list.end() ? -1 : static_cast<int>(it - m_list.begin());
}

ContactsStore::FileStamp ContactsStore::stampOfFile() const
{
    const QFileInfo info(m_path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified()};
}

ContactsStore::FileState ContactsStore::refreshFileRecords()
{
    // Records not written yet are newer than whatever the disk holds.
    if (m_fileRead && m_unwritten)
        return FileState::Read;
    const FileStamp stamp = stampOfFile();
    // An unchanged size and modification time count as an unchanged file, so the cached
    // m_fileRecords are reused.
    if (m_fileRead && stamp == m_fileStamp)
        return FileState::Read;
    QFile file(m_path);
    // Only a file that cannot be opened counts as missing; LoadContacts then moves the old INI
    // records over.
    if (!file.open(QIODevice::ReadOnly))
        return FileState::Missing;
    const QByteArray bytes = file.readAll();
    file.close();
    // The stamp and the read flag are set even when the content fails to parse.
    m_fileStamp = stamp;
    m_fileRead = true;
    if (std::optional<std::vector<Contact>> records = ReadContactsFile(bytes)) {
        m_fileRecords = std::move(*records);
        return FileState::Read;
    }
    // An unparsable file counts as read with no records; it is moved aside before any save can
    // replace it.
    m_fileRecords.clear();
    keepUnreadableFile();
    return FileState::Read;
}

// One stray character in a hand-edited file would otherwise lose the whole address book at the
// next save: the file is moved aside under a name that says what it is, and the user is told.
void ContactsStore::keepUnreadableFile()
{
    const QFileInfo info(m_path);
    const QString stem = info.dir().filePath(info.completeBaseName() + u".unreadable"_s);
    QString keptAs = stem + u".xml"_s;
    // The names tried are stem.unreadable.xml, then stem.unreadable-2.xml, -3 and so on until one
    // is free, so earlier kept copies are not replaced.
    for (int n = 2; QFileInfo::exists(keptAs); ++n)
        keptAs = stem + u'-' + QString::number(n) + u".xml"_s;
    // When the rename fails, the flag stays set and keptAs is emptied for the signal. writeFile
    // then tries the move again before it writes.
    m_unreadablePending = !QFile::rename(m_path, keptAs);
    if (m_unreadablePending)
        keptAs.clear();
    else
        m_fileStamp = stampOfFile();
    Q_EMIT unreadableFileKept(m_path, keptAs);
}

void ContactsStore::LoadContacts()
{
    if (refreshFileRecords() == FileState::Missing) {
        migrateOldFormat();
    } else {
        // Each record goes to the top, so the list shows the file's records in reverse order.
        std::vector<std::shared_ptr<Contact>> loaded;
        loaded.reserve(m_fileRecords.size());
        for (const Contact &record : m_fileRecords) {
            // Records without a number and those the filter hides are left out.
            if (record.number.isEmpty() || IsFiltered(record))
                continue;
            if (std::shared_ptr<Contact> made = makeRecord(record))
                loaded.push_back(std::move(made));
        }
        std::reverse(loaded.begin(), loaded.end());
        // Records already in the list stay below the loaded ones. setFilter empties the list
        // first, so after a filter change only the file's records appear.
        loaded.insert(loaded.end(), m_list.begin(), m_list.end());
        m_list = std::move(loaded);
    }
    sortList();
    // Rows have moved, so the key index must be rebuilt.
    m_indexValid = false;
    Q_EMIT reset();
}

// The INI file of older versions kept the contacts in its [Contacts] section; they move to the
// contacts file once. The section goes only after the contacts file holds them.
void ContactsStore::migrateOldFormat()
{
    if (m_settings) {
        const IniFile &ini = m_settings->ini();
        // Keys 0, 1, 2 and on are read until the first missing or empty value, so a gap ends the
        // migration there.
        for (int i = 0;; ++i) {
            const std::optional<QString> value = ini.value(kOldSection, QString::number(i));
            if (!value || value->isEmpty())
                break;
            if (std::shared_ptr<Contact> made = makeRecord(OldFormatRecord(*value)))
                m_list.insert(m_list.begin(), std::move(made));
        }
    }
    if (writeFile() && m_settings && m_settings->ini().hasSection(kOldSection)) {
        m_settings->ini().deleteSection(kOldSection);
        m_settings->flushInBackground();
    }
}

std::shared_ptr<Contact> ContactsStore::makeRecord(const Contact &contact)
{
    Contact record = contact;
    if (!CompleteContact(record))
        return nullptr;
    std::shared_ptr<Contact> made;
    // With presence active, the record the presence helper returns for the number is reused when
    // there is one. Only its stored fields are overwritten below, so its runtime fields stay.
    if (m_presence && m_presence->presenceActive())
        made = m_presence->attachedRecord(record.number);
    if (!made) {
        made = std::make_shared<Contact>();
        made->image = 7;
    }
    CopyStoredFields(record, *made);
    return made;
}

bool ContactsStore::AddContact(const Contact &contact, bool save, bool loading,
                               const std::optional<QStringList> &fields, const QString &oldNumber)
{
    // A save writes the whole list, and the filter removes records from m_list, so the filter is
    // cleared first.
    if (save && IsFiltered())
        clearFilter();
    Contact wanted = contact;
    if (!CompleteContact(wanted))
        return false;

    if (!loading) {
        // An edit that changes the number passes the old one as oldNumber, so the existing record
        // is found by it and its number is updated.
        const QString key = oldNumber.isEmpty() ? wanted.number : oldNumber;
        bool matched = false;
        bool changed = false;
        // Every record holding the key is updated, not only the first, and each changed row is
        // signalled.
        for (size_t row = 0; row < m_list.size(); ++row) {
            const std::shared_ptr<Contact> &record = m_list[row];
            if (record->number != key)
                continue;
            matched = true;
            if (updateRecord(record, wanted, fields)) {
                changed = true;
                Q_EMIT rowChanged(static_cast<int>(row));
            }
        }
        // A match ends the call: nothing is inserted, even when no field changed.
        if (matched) {
            if (changed)
                m_indexValid = false;
            if (save && changed)
                SaveContacts();
            return true;
        }
    }

    // wanted already passed CompleteContact, so makeRecord returns a record here.
    std::shared_ptr<Contact> record = makeRecord(wanted);
    m_list.insert(m_list.begin(), record);
    m_indexValid = false;
    Q_EMIT rowInserted(0);
    if (save)
        SaveContacts();
    // While loading, no subscription changes are made here.
    if (!loading && m_presence && m_presence->presenceActive()) {
        if (record->presence)
            m_presence->subscribe(record);
        else
            m_presence->unsubscribe(record);
    }
    return true;
}

bool ContactsStore::updateRecord(const std::shared_ptr<Contact> &record, const Contact &wanted,
                                 const std::optional<QStringList> &fields)
{
    const bool active = m_presence && m_presence->presenceActive();
    // Any update clears the stale mark, so a directory merge that touches the record keeps it out
    // of removeStaleDirectoryContacts.
    record->directoryStale = false;
    bool changed = false;
    for (const ContactTextField &field : kContactTextFields) {
        if (CopiedOneByOne(field) && Listed(fields, QString::fromUtf16(field.name))
            && (*record).*field.member != wanted.*field.member) {
            (*record).*field.member = wanted.*field.member;
            changed = true;
        }
    }
    const bool presenceListed = Listed(fields, u"presence"_s);
    // On a number change the subscription is taken down under the old number and set up again
    // under the new one. The presence flag is applied in between, so the check below then finds
    // nothing left to change.
    if (Listed(fields, u"number"_s) && record->number != wanted.number) {
        if (record->presence && active)
            m_presence->unsubscribe(record);
        record->number = wanted.number;
        if (presenceListed)
            record->presence = wanted.presence;
        if (record->presence && active)
            m_presence->subscribe(record);
        changed = true;
    }
    if (presenceListed && record->presence != wanted.presence) {
        record->presence = wanted.presence;
        if (active) {
            if (record->presence)
                m_presence->subscribe(record);
            else
                m_presence->unsubscribe(record);
        }
        changed = true;
    }
    return changed;
}

bool ContactsStore::writeFile()
{
    std::vector<Contact> records;
    records.reserve(m_list.size());
    // The records are copied out of the shared pointers, so later edits to the list do not reach
    // m_fileRecords.
    for (const std::shared_ptr<Contact> &record : m_list)
        records.push_back(*record);
    // The records are what the file should hold, written or not: a reload shows them, and the
    // next save tries again.
    m_fileRecords = std::move(records);
    m_fileRead = true;
    m_unwritten = true;
    // A file that could not be moved aside earlier is tried again, and the save is refused while
    // the move still fails.
    if (m_unreadablePending) {
        keepUnreadableFile();
        if (m_unreadablePending) {
            Q_EMIT saveFailed(m_path);
            return false;
        }
    }
    if (!AtomicFile::Write(m_path, WriteContactsFile(m_fileRecords))) {
        Q_EMIT saveFailed(m_path);
        return false;
    }
    // The new stamp lets the next refreshFileRecords skip reading back the file just written.
    m_fileStamp = stampOfFile();
    m_unwritten = false;
    return true;
}

bool ContactsStore::SaveContacts()
{
    if (IsFiltered())
        clearFilter();
    return writeFile();
}

std::shared_ptr<Contact> ContactsStore::FindContactByNumber(const QString &number)
{
    if (IsFiltered())
        clearFilter();
    // An exact match on the stored number, first in list order, with no key applied.
    for (const std::shared_ptr<Contact> &record : m_list) {
        if (record->number == number)
            return record;
    }
    return nullptr;
}

void ContactsStore::buildIndex()
{
    // A changed context string drops every cached key and the index, because keyOf's results may
    // depend on it.
    if (m_keyContext) {
        const QString context = m_keyContext();
        if (context != m_keysContext) {
            m_keysContext = context;
            m_keyCache.clear();
            m_indexValid = false;
        }
    }
    if (m_indexValid)
        return;
    m_index.clear();
    m_index.reserve(static_cast<qsizetype>(m_list.size()));
    for (size_t row = 0; row < m_list.size(); ++row) {
        const QString &number = m_list[row]->number;
        // Keys are cached by number, so a rebuild after a sort or an insert calls keyOf only for
        // numbers not seen before.
        auto cached = m_keyCache.constFind(number);
        if (cached == m_keyCache.constEnd())
            cached = m_keyCache.insert(number, m_keyOf ? m_keyOf(number) : number);
        // Each key keeps the first and last row that hold it; without keyOf a number is its own
        // key.
        KeyRows &rows = m_index[*cached];
        if (rows.first < 0)
            rows.first = static_cast<int>(row);
        rows.last = static_cast<int>(row);
    }
    m_indexValid = true;
}

QString ContactsStore::GetNameByNumber(const QString &number)
{
    if (IsFiltered())
        clearFilter();
    buildIndex();
    // The first record whose key is the number itself wins.
    if (const auto exact = m_index.constFind(number); exact != m_index.constEnd())
        return m_list[static_cast<size_t>(exact->first)]->name;
    // Else the lowest record whose key of four or more characters is the number without at most
    // three characters in front, where that is the key's first place in the number.
    int fallback = -1;
    for (qsizetype front = 1; front <= 3 && number.size() - front >= 4; ++front) {
        const QString key = number.mid(front);
        // For "0015551234", front 1 gives "015551234", 2 gives "15551234" and 3 gives "5551234".
        // For "55555555" with front 1, the key "5555555" first appears at 0, so it is skipped.
        if (number.indexOf(key) != front)
            continue;
        if (const auto match = m_index.constFind(key); match != m_index.constEnd())
            fallback = std::max(fallback, match->last);
    }
    return fallback < 0 ? QString() : m_list[static_cast<size_t>(fallback)]->name;
}

int ContactsStore::removeContacts(const QStringList &numbers)
{
    // A set makes each record's test a hash lookup; numbers listed twice count once.
    const QSet<QString> doomed(numbers.begin(), numbers.end());
    const int removed = removeWhere([&doomed](const Contact &contact) { return doomed.contains(contact.number); });
    // Only this path saves; removeStaleDirectoryContacts leaves saving to its caller.
    if (removed > 0)
        SaveContacts();
    return removed;
}

int ContactsStore::removeStaleDirectoryContacts()
{
    // By mark, not by number: a local contact may share its number with a stale directory one.
    return removeWhere([](const Contact &contact) { return contact.directory && contact.directoryStale; });
}

int ContactsStore::removeWhere(const std::function<bool(const Contact &)> &doomed)
{
    if (IsFiltered())
        clearFilter();
    const bool active = m_presence && m_presence->presenceActive();
    int removed = 0;
    // Walking from the end keeps the rows not yet visited at their indexes across erase, and each
    // rowRemoved names the row as it stood just before its removal.
    for (size_t row = m_list.size(); row-- > 0;) {
        if (!doomed(*m_list[row]))
            continue;
        const std::shared_ptr<Contact> record = m_list[row];
        // While presence is active, every removed record is unsubscribed, whether or not its
        // presence flag is set.
        if (active)
            m_presence->unsubscribe(record);
        m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(row));
        ++removed;
        Q_EMIT rowRemoved(static_cast<int>(row));
    }
    if (removed > 0)
        m_indexValid = false;
    return removed;
}

void ContactsStore::setFilter(const QString &text)
{
    // Setting the same text again does not reload.
    if (text == m_filter)
        return;
    m_filter = text;
    m_filterLower = text.toLower();
    // The list is emptied and rebuilt through LoadContacts, which drops the records the filter
    // hides.
    m_list.clear();
    LoadContacts();
}

void ContactsStore::clearFilter()
{
    if (m_filter.isEmpty())
        return;
    setFilter({});
    // filterCleared is emitted only when an active filter is cleared this way, not when setFilter
    // is called directly.
    Q_EMIT filterCleared();
}

void ContactsStore::sortByColumn(int column)
{
    // A column out of range is ignored and the order stays as it is.
    if (column < 0 || column >= kColumns)
        return;
    if (column == m_sortColumn) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortColumn = column;
        m_sortAscending = true;
    }
    sortList();
    m_indexValid = false;
    Q_EMIT reset();
}

void ContactsStore::sortList()
{
    // With no sort column the list keeps its order, with additions on top.
    if (m_sortColumn < 0)
        return;
    const int column = m_sortColumn;
    const bool ascending = m_sortAscending;
    // stable_sort keeps records whose texts compare equal in their current relative order.
    std::stable_sort(m_list.begin(), m_list.end(),
                     [column, ascending](const std::shared_ptr<Contact> &a, const std::shared_ptr<Contact> &b) {
                         const QString left = ColumnText(*a, column);
                         const QString right = ColumnText(*b, column);
                         // The comparison is case-sensitive on UTF-16 values, so "adam" sorts
                         // after "Zoe".
                         const int order = QStringView(left)
                                               .left(kSortTextLimit)
                                               .compare(QStringView(right).left(kSortTextLimit), Qt::CaseSensitive);
                         return ascending ? order < 0 : order > 0;
                     });
}

void ContactsStore::contactChanged(const Contact *contact)
{
    // A record that is no longer in the list, such as one dropped by the filter, emits nothing.
    if (const int row = rowOf(contact); row >= 0)
        Q_EMIT rowChanged(row);
}
