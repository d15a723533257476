#pragma once

#include "sip/call_view.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct AppSettings;
class SettingsStore;

// The columns of the call history list, in order.
namespace CallColumn {
inline constexpr int Name = 0;
inline constexpr int Number = 1;
inline constexpr int Time = 2;
inline constexpr int Duration = 3;
inline constexpr int Info = 4;
inline constexpr int Count = 5;
} // namespace CallColumn

// One logged call, as kept in a slot of the INI file's [Calls] section.
struct CallLogEntry
{
    enum Type { Outgoing = CallLogType::Outgoing, Incoming = CallLogType::Incoming, Missed = CallLogType::Missed };

    int key = -1;      // slot 0 to 999 in [Calls]
    QString sipCallId; // the SIP Call-ID of the call's dialog; memory only, never saved
    QString name;
    QString number; // the remote party in short form; what "Call" dials again
    int type = Outgoing;
    qint32 time = 0;  // start, seconds since 1970-01-01 UTC
    int duration = 0; // talk time in whole seconds
    QString info;     // short result text

    bool operator==(const CallLogEntry &) const = default;
};

// The start of a call as the list shows it, in local time: the locale's short time when it was
// on the day of now (seconds since 1970-01-01 UTC), else the locale's short date and time.
QString CallTimeText(qint32 time, qint64 now);
// Talk time as the list shows it: empty for none, "m:ss" under an hour, else "h:mm:ss".
QString CallDurationText(int seconds);
// The text of a record in one of the CallColumn columns; empty for an unknown column.
QString CallColumnText(const CallLogEntry &entry, int column, qint64 now);

// The call history: a ring of at most 1000 records in the [Calls] section of the settings file,
// the slot written last in [Settings] "callsLastKey". Every record is kept in memory, newest
// first; the filter only decides which of them are shown. Each change is written through the
// settings store in one atomic save. Lives on the GUI thread.
class CallHistory : public QObject, public CallLog
{
    Q_OBJECT
public:
    static constexpr int kSlots = 1000;

    // The name to show for a number (the contacts store's answer); empty when unknown.
    using NameLookup = std::function<QString(const QString &number)>;
    // Seconds since 1970-01-01 UTC.
    using Clock = std::function<qint64()>;

    // The store and settings outlive the history; the active account's domain and dialing
    // prefix shorten the logged numbers.
    CallHistory(SettingsStore &store, const AppSettings &settings, QObject *parent = nullptr);

    // Asked for a call logged without a name.
    void setNameLookup(NameLookup lookup) { m_nameLookup = std::move(lookup); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The clock's time now.
    qint64 now() const { return m_clock(); }

    // Reads every record of the file, newest first.
    void LoadCalls();
    // Logs a call; for a Call-ID already logged only upgrades a missed call to the new type.
    void AddCall(const QString &remoteUri, const QString &name, int type, const QString &sipCallId) override;
    // Both do nothing when no record carries the Call-ID.
    void SetCallDuration(const QString &sipCallId, int seconds) override;
    void SetCallInfo(const QString &sipCallId, const QString &info) override;
    // Removes the shown records at these rows; their slots read "null" afterwards.
    void deleteCalls(QList<int> rows);

    // Shows only records whose name or number contains the text, ignoring case.
    void setFilter(const QString &text);
    const QString &filter() const { return m_filter; }

    // Orders the shown records by a CallColumn: by the column's text, or by the start time for
    // the Time column. The sorted column again reverses the order; another one sorts ascending.
    // The order holds through reloads and filter changes; new calls still go on top.
    void sortByColumn(int column);
    // The sorted column, or -1 while the records keep their newest-first order.
    int sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }

    // The shown records, newest first unless sorted.
    int count() const { return static_cast<int>(m_shown.size()); }
    const CallLogEntry &entry(int row) const;
    // The shown record's text in a CallColumn, with the clock's today.
    QString columnText(int row, int column) const;

    // The record's value in the [Calls] section, and the record a value reads as.
    static QString RecordText(const CallLogEntry &entry);
    static CallLogEntry ParseRecord(const QString &text);

Q_SIGNALS:
    // Every shown row may have changed (load, filter, sort).
    void reset();
    void entryInserted(int row);
    void entryChanged(int row);
    void entryRemoved(int row);

private:
    std::optional<size_t> findByCallId(const QString &sipCallId) const;
    int shownRow(size_t index) const;
    bool isShown(const CallLogEntry &entry) const;
    void rebuildShown();
    void sortShown();
    // Takes the record out of the list and the shown rows; its shown row, or -1.
    int removeEntry(size_t index);
    void write(const CallLogEntry &entry);
    int nextKey() const;
    QString shortNumber(const QString &remoteUri, QString *lookupKey) const;
    void updateEntry(size_t index);

    SettingsStore &m_store;
    const AppSettings &m_settings;
    NameLookup m_nameLookup;
    Clock m_clock;
    std::vector<CallLogEntry> m_entries; // every record, newest first
    std::vector<size_t> m_shown;         // indexes into m_entries of the records the filter lets through, in list order
    QString m_filter;
    // The slot of the newest record found by the last load; used while "callsLastKey" is missing.
    int m_lastKey = -1;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
};
