#pragma once

#include "contacts/contacts_file.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SettingsStore;

// What the contacts store asks of presence. The presence code implements it; without it the
// store behaves as with presence off. GUI thread only.
class ContactsPresence
{
public:
    virtual ~ContactsPresence() = default;
    // Subscriptions are on (the account is registered and presence is wanted).
    virtual bool presenceActive() const = 0;
    virtual void subscribe(const std::shared_ptr<Contact> &contact) = 0;
    virtual void unsubscribe(const std::shared_ptr<Contact> &contact) = 0;
    // The record attached to one of the engine's buddies (at most 1000 are looked at) whose
    // number is exactly this one, so that a reload keeps its image, ringing state and buddy.
    virtual std::shared_ptr<Contact> attachedRecord(const QString &number) = 0;
    // The picture the list shows for the contact now (its own, the blink frame, or none).
    virtual int shownImage(const Contact &contact) const = 0;
};

// The address book: the records in display order (the top first), written whole to
// Contacts.xml on every save. The filter is applied by reloading: a reload keeps only the
// records the filter text lets through, and every operation that needs all records clears the
// filter first. The file's records are kept in memory as last read or written, so a reload
// reads the disk only when the file changed behind the store's back. GUI thread only.
class ContactsStore : public QObject
{
    Q_OBJECT
public:
    // The columns of the list: the name, the number and the info text.
    static constexpr int kColumns = 3;
    // The field names of AddContact's field list; "directory" is accepted and has no effect.
    static const QStringList &FieldNames();

    // Turns a contact's number into the key that a party's number is compared with: the user
    // of its call URI, else the host.
    using KeyOf = std::function<QString(const QString &number)>;
    // Anything that changes what KeyOf answers (the active account, its prefix and dial plan);
    // the keys are made again when it changes.
    using KeyContext = std::function<QString()>;

    // The file is Contacts.xml in the folder of the INI file; the INI file holds the old-format
    // records that the first load moves over. The settings store, when given, outlives this.
    ContactsStore(QString path, SettingsStore *settings, QObject *parent = nullptr);
    ~ContactsStore() override;

    void setPresence(ContactsPresence *presence) { m_presence = presence; }
    void setKeyOf(KeyOf keyOf, KeyContext context = {});

    const QString &path() const { return m_path; }

    // Fills the list from the file (the old-format INI records when there is no file), keeping
    // the records the filter lets through, then sorts by the chosen column.
    void LoadContacts();
    // Writes every record, top to bottom, clearing the filter first. False when the file could
    // not be written; the user is told (saveFailed).
    bool SaveContacts();
    // Adds the contact, or updates every record known under the old number (or its number when
    // there is no old number). With a field list only those fields of an existing record change.
    // False only when the contact has no number, phone or mobile.
    bool AddContact(const Contact &contact, bool save, bool loading, const std::optional<QStringList> &fields = {},
                    const QString &oldNumber = {});
    // The first record whose number is exactly this one.
    std::shared_ptr<Contact> FindContactByNumber(const QString &number);
    // The name to show for a party: the user of its address, else the host. Empty when no
    // contact matches.
    QString GetNameByNumber(const QString &number);
    // Without a contact: a filter is active. With one: the filter hides it.
    bool IsFiltered() const { return !m_filter.isEmpty(); }
    bool IsFiltered(const Contact &contact) const;

    // Removes every record whose number is among these, clearing the filter first, and saves
    // when any went. Returns how many went.
    int removeContacts(const QStringList &numbers);
    // Removes every directory contact still marked stale by a directory merge, clearing the
    // filter first; buddies are dropped first while subscriptions are on. Does not save. Returns
    // how many went.
    int removeStaleDirectoryContacts();

    // Reloads with the filter text; an empty text shows every record.
    void setFilter(const QString &text);
    const QString &filter() const { return m_filter; }
    // Clears an active filter (the list then holds every record); tells filterCleared.
    void clearFilter();

    // Sorts by a column: the same column again flips the direction, another one sorts
    // ascending. Texts compare code unit by code unit, case-sensitive.
    void sortByColumn(int column);
    int sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }

    int count() const { return static_cast<int>(m_list.size()); }
    const std::shared_ptr<Contact> &contact(int row) const { return m_list.at(static_cast<size_t>(row)); }
    int rowOf(const Contact *contact) const;
    // The texts of the list's columns.
    static QString ColumnText(const Contact &contact, int column);

    // The records as they are, for the transfer dialog and the exports.
    const std::vector<std::shared_ptr<Contact>> &records() const { return m_list; }

    // Presence changed a record's image, ringing or info.
    void contactChanged(const Contact *contact);
    // Presence was switched on or off: every row's picture may differ.
    void shownStateChanged() { Q_EMIT allRowsChanged(); }
    // The picture the list shows for the contact: presence decides; without it, the record's.
    int shownImage(const Contact &contact) const
    {
        return m_presence ? m_presence->shownImage(contact) : contact.image;
    }

Q_SIGNALS:
    // Every row may have changed (load, filter, sort).
    void reset();
    void rowInserted(int row);
    void rowChanged(int row);
    void rowRemoved(int row);
    void allRowsChanged();
    // The filter was cleared by the store: the filter box empties.
    void filterCleared();
    // The file could not be written; the records stay in memory.
    void saveFailed(const QString &path);
    // The file did not parse: it was kept under this name and the store started empty.
    void unreadableFileKept(const QString &path, const QString &keptAs);

private:
    // Takes the records `doomed` picks off the list (the filter cleared first, their presence
    // ended); returns how many. Saves nothing.
    int removeWhere(const std::function<bool(const Contact &)> &doomed);
    struct FileStamp
    {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const FileStamp &) const = default;
    };
    enum class FileState { Read, Missing };
    // The first and the last listed row with a key.
    struct KeyRows
    {
        int first = -1;
        int last = -1;
    };

    FileStamp stampOfFile() const;
    // Reads the file again when it changed since it was last read or written.
    FileState refreshFileRecords();
    void keepUnreadableFile();
    void migrateOldFormat();
    // A listed record for the contact: the one a buddy holds, else a new one. None without a
    // number, phone or mobile.
    std::shared_ptr<Contact> makeRecord(const Contact &contact);
    // True when a field changed.
    bool updateRecord(const std::shared_ptr<Contact> &record, const Contact &wanted,
                      const std::optional<QStringList> &fields);
    // Writes the list to the file; false (told by saveFailed) when it could not.
    bool writeFile();
    void sortList();
    void buildIndex();

    QString m_path;
    SettingsStore *m_settings = nullptr;
    ContactsPresence *m_presence = nullptr;
    KeyOf m_keyOf;
    KeyContext m_keyContext;

    std::vector<std::shared_ptr<Contact>> m_list; // display order, the top first
    // The file's records as last read or written, in file order, and the file they came from.
    std::vector<Contact> m_fileRecords;
    FileStamp m_fileStamp;
    bool m_fileRead = false;
    // The last write failed: the records above are newer than the file.
    bool m_unwritten = false;
    // An unreadable file could not be moved aside; it must be before anything is saved over it.
    bool m_unreadablePending = false;

    // The key of each number seen, for the key context m_keysContext, and the listed rows by key.
    QHash<QString, QString> m_keyCache;
    QString m_keysContext;
    QHash<QString, KeyRows> m_index;
    bool m_indexValid = false;

    QString m_filter;
    QString m_filterLower;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
};
