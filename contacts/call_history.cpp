#include "contacts/call_history.h"

#include "app/app_settings.h"
#include "app/settings_store.h"
#include "sip/sip_address.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString kCalls = QStringLiteral("Calls");
const QString kSettings = QStringLiteral("Settings");
const QString kLastKey = QStringLiteral("callsLastKey");
const QString kDeleted = QStringLiteral("null");
// Sorting compares the texts as far as the list shows them.
constexpr qsizetype kSortTextLength = 511;

// A ";" inside a field would split it when read back (a number such as "200@host;transport=tcp"
// would lose its parameters and push every later field along), so text fields escape ";" and "\"
// with a backslash. Records without a backslash read exactly as before.
QString Escape(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u';' || c == u'\\')
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

// Splits at every unescaped ";" and removes the escapes; a backslash before any other character
// (or at the end of a value cut at the read limit) stays as it is.
QStringList SplitFields(const QString &text)
{
    QStringList fields(1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size() && (text[i + 1] == u';' || text[i + 1] == u'\\')) {
            fields.back().append(text[++i]);
        } else if (c == u';') {
            fields.append(QString());
        } else {
            fields.back().append(c);
        }
    }
    return fields;
}

int NormalType(int type)
{
    return type < CallLogEntry::Outgoing || type > CallLogEntry::Missed ? CallLogEntry::Outgoing : type;
}

} // namespace

QString CallTimeText(qint32 time, qint64 now)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(time);
    const QLocale locale = QLocale::system();
    if (start.date() == QDateTime::fromSecsSinceEpoch(now).date())
        return locale.toString(start.time(), QLocale::ShortFormat);
    return locale.toString(start, QLocale::ShortFormat);
}

QString CallDurationText(int seconds)
{
    // A negative talk time can only come from a damaged record: shown as none.
    if (seconds <= 0)
        return {};
    const int hours = seconds / 3600;
    const QString minutesSeconds
        = u"%1:%2"_s.arg((seconds / 60) % 60, hours > 0 ? 2 : 1, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
    return hours > 0 ? QString::number(hours) + u':' + minutesSeconds : minutesSeconds;
}

QString CallColumnText(const CallLogEntry &entry, int column, qint64 now)
{
    switch (column) {
    case CallColumn::Name: return entry.name;
    case CallColumn::Number: return entry.number;
    case CallColumn::Time: return CallTimeText(entry.time, now);
    case CallColumn::Duration: return CallDurationText(entry.duration);
    case CallColumn::Info: return entry.info;
    default: return {};
    }
}

CallHistory::CallHistory(SettingsStore &store, const AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{ }

QString CallHistory::RecordText(const CallLogEntry &entry)
{
    if (entry.number.isEmpty())
        return kDeleted;
    return Escape(entry.number) + u';' + Escape(entry.name) + u';' + QString::number(entry.type) + u';'
        + QString::number(entry.time) + u';' + QString::number(entry.duration) + u';' + Escape(entry.info);
}

CallLogEntry CallHistory::ParseRecord(const QString &text)
{
    const QStringList fields = SplitFields(text);
    CallLogEntry entry;
    entry.number = fields[0];
    entry.name = fields.size() > 1 ? fields[1] : fields[0];
    if (fields.size() > 2)
        entry.type = NormalType(ParseNumber(fields[2]));
    if (fields.size() > 3)
        entry.time = ParseNumber(fields[3]);
    if (fields.size() > 4)
        entry.duration = ParseNumber(fields[4]);
    if (fields.size() > 5)
        entry.info = fields[5];
    return entry;
}

void CallHistory::LoadCalls()
{
    // Call-IDs live in memory only: calls still in progress keep their records across a reload.
    QHash<int, QString> callIds;
    for (const CallLogEntry &entry : m_entries) {
        if (!entry.sipCallId.isEmpty())
            callIds.insert(entry.key, entry.sipCallId);
    }
    m_entries.clear();
    m_lastKey = -1;

    const IniFile &ini = m_store.ini();
    const std::optional<QString> lastText = ini.value(kSettings, kLastKey);
    const int lastKey = lastText ? ParseNumber(*lastText) : -1;
    std::optional<qint32> newest;
    std::optional<qint32> topTime;
    std::optional<size_t> split;
    for (int i = 0; i < kSlots; ++i) {
        const std::optional<QString> text = ini.value(kCalls, QString::number(i));
        if (!text || text->isEmpty()) {
            // Gaps below the slot written last are deleted or never written; above it the ring ends.
            if (i >= lastKey)
                break;
            continue;
        }
        if (*text == kDeleted)
            continue;
        CallLogEntry entry = ParseRecord(*text);
        entry.key = i;
        entry.sipCallId = callIds.value(i);
        if (!newest || entry.time > *newest) {
            newest = entry.time;
            m_lastKey = i;
        }
        // Slots up to the one written last hold the newer half of the ring, oldest first; the
        // slots after it hold the older half. Each half goes in reversed, the older one below.
        if (!split && (!topTime || entry.time >= *topTime)) {
            topTime = entry.time;
            m_entries.insert(m_entries.begin(), std::move(entry));
        } else {
            if (!split)
                split = m_entries.size();
            m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(*split), std::move(entry));
        }
    }
    rebuildShown();
    sortShown();
    Q_EMIT reset();
}

void CallHistory::AddCall(const QString &remoteUri, const QString &name, int type, const QString &sipCallId)
{
    type = NormalType(type);
    if (const std::optional<size_t> found = findByCallId(sipCallId)) {
        CallLogEntry &existing = m_entries[*found];
        if (existing.type == CallLogEntry::Missed && type != CallLogEntry::Missed) {
            existing.type = type;
            updateEntry(*found);
        }
        return;
    }

    QString lookupKey;
    const QString number = shortNumber(remoteUri, &lookupKey);
    if (number.isEmpty())
        return;

    CallLogEntry entry;
    entry.key = nextKey();
    entry.sipCallId = sipCallId;
    entry.number = number;
    entry.name = name.isEmpty() && m_nameLookup ? m_nameLookup(lookupKey) : name;
    entry.type = type;
    entry.time = static_cast<qint32>(
        std::clamp<qint64>(m_clock(), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));

    // The slot is reused: the record it held is gone from the file and must leave the list too,
    // or deleting it later would erase the new record.
    const auto stale
        = std::find_if(m_entries.begin(), m_entries.end(), [&](const CallLogEntry &e) { return e.key == entry.key; });
    if (stale != m_entries.end()) {
        if (const int row = removeEntry(static_cast<size_t>(stale - m_entries.begin())); row >= 0)
            Q_EMIT entryRemoved(row);
    }

    write(entry);
    m_store.ini().writeString(kSettings, kLastKey, QString::number(entry.key));
    m_lastKey = entry.key;
    const bool shown = isShown(entry);
    // On top of the list, sorted or not; the rows below keep their order.
    m_entries.insert(m_entries.begin(), std::move(entry));
    for (size_t &index : m_shown)
        ++index;
    if (shown)
        m_shown.insert(m_shown.begin(), 0);
    // Record and last key go to the file in one save.
    m_store.flushInBackground();
    if (shown)
        Q_EMIT entryInserted(0);
}

void CallHistory::SetCallDuration(const QString &sipCallId, int seconds)
{
    if (const std::optional<size_t> found = findByCallId(sipCallId)) {
        m_entries[*found].duration = seconds;
        updateEntry(*found);
    }
}

void CallHistory::SetCallInfo(const QString &sipCallId, const QString &info)
{
    if (const std::optional<size_t> found = findByCallId(sipCallId)) {
        m_entries[*found].info = info;
        updateEntry(*found);
    }
}

void CallHistory::deleteCalls(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    bool deleted = false;
    for (const int row : std::as_const(rows)) {
        if (row < 0 || row >= count())
            continue;
        const size_t index = m_shown[static_cast<size_t>(row)];
        CallLogEntry &entry = m_entries[index];
        entry.number.clear();
        write(entry);
        removeEntry(index);
        deleted = true;
        Q_EMIT entryRemoved(row);
    }
    // All deletions go to the file in one save.
    if (deleted)
        m_store.flushInBackground();
}

void CallHistory::setFilter(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    rebuildShown();
    sortShown();
    Q_EMIT reset();
}

void CallHistory::sortByColumn(int column)
{
    if (column < 0 || column >= CallColumn::Count)
        return;
    m_sortAscending = column == m_sortColumn ? !m_sortAscending : true;
    m_sortColumn = column;
    // Sorted from the newest-first order, so that equal rows keep it.
    rebuildShown();
    sortShown();
    Q_EMIT reset();
}

const CallLogEntry &CallHistory::entry(int row) const
{
    Q_ASSERT(row >= 0 && row < count());
    return m_entries[m_shown[static_cast<size_t>(row)]];
}

QString CallHistory::columnText(int row, int column) const
{
    return CallColumnText(entry(row), column, m_clock());
}

std::optional<size_t> CallHistory::findByCallId(const QString &sipCallId) const
{
    // Loaded records have no Call-ID: an empty one must not match them.
    if (sipCallId.isEmpty())
        return std::nullopt;
    const auto it = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                 [&](const CallLogEntry &e) { return e.sipCallId == sipCallId; });
    if (it == m_entries.cend())
        return std::nullopt;
    return static_cast<size_t>(it - m_entries.cbegin());
}

int CallHistory::shownRow(size_t index) const
{
    // A sorted list is in no order of the indexes.
    const auto it = std::find(m_shown.cbegin(), m_shown.cend(), index);
    return it != m_shown.cend() ? static_cast<int>(it - m_shown.cbegin()) : -1;
}

bool CallHistory::isShown(const CallLogEntry &entry) const
{
    if (m_filter.isEmpty())
        return true;
    const QString filter = m_filter.toLower();
    return entry.name.toLower().contains(filter) || entry.number.toLower().contains(filter);
}

void CallHistory::rebuildShown()
{
    m_shown.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (isShown(m_entries[i]))
            m_shown.push_back(i);
    }
}

void CallHistory::sortShown()
{
    if (m_sortColumn < 0)
        return;
    const bool ascending = m_sortAscending;
    if (m_sortColumn == CallColumn::Time) {
        std::stable_sort(m_shown.begin(), m_shown.end(), [this, ascending](size_t a, size_t b) {
            const qint32 left = m_entries[a].time;
            const qint32 right = m_entries[b].time;
            return ascending ? left < right : right < left;
        });
        return;
    }
    // The texts are made once, not at every comparison; none of them depends on the date.
    std::vector<std::pair<QString, size_t>> keyed;
    keyed.reserve(m_shown.size());
    for (const size_t index : m_shown)
        keyed.emplace_back(CallColumnText(m_entries[index], m_sortColumn, 0).left(kSortTextLength), index);
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto &a, const auto &b) {
        const int order = QString::compare(a.first, b.first, Qt::CaseSensitive);
        return ascending ? order < 0 : order > 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_shown[i] = keyed[i].second;
}

int CallHistory::removeEntry(size_t index)
{
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    const int row = shownRow(index);
    if (row >= 0)
        m_shown.erase(m_shown.begin() + row);
    for (size_t &shown : m_shown) {
        if (shown > index)
            --shown;
    }
    return row;
}

void CallHistory::write(const CallLogEntry &entry)
{
    m_store.ini().writeString(kCalls, QString::number(entry.key), RecordText(entry));
}

int CallHistory::nextKey() const
{
    int last = m_lastKey;
    // A negative slot would lie outside the ring, where loading never looks.
    if (const std::optional<QString> text = m_store.ini().value(kSettings, kLastKey); text && !text->isEmpty()) {
        if (const int stored = ParseNumber(*text); stored >= 0)
            last = stored;
    }
    return last + 1 >= kSlots ? 0 : last + 1;
}

QString CallHistory::shortNumber(const QString &remoteUri, QString *lookupKey) const
{
    const SipAddress address = ParseSipAddress(remoteUri);
    if (address.user.isEmpty() && address.host.isEmpty())
        return {};
    *lookupKey = address.user.isEmpty() ? address.host : address.user;

    QString number;
    if (address.user.isEmpty()) {
        number = address.host + address.parameters + address.extra;
    } else if (address.parameters.isEmpty() && (address.host.isEmpty() || address.host == m_settings.account.domain)) {
        number = address.user + address.extra;
    } else {
        number = address.user + u'@' + address.host + address.parameters + address.extra;
    }
    // A number that is nothing but the prefix keeps it: an empty number would not be logged.
    const QString &prefix = m_settings.account.dialingPrefix;
    if (!prefix.isEmpty() && number.size() > prefix.size() && number.startsWith(prefix))
        number.remove(0, prefix.size());
    return number;
}

void CallHistory::updateEntry(size_t index)
{
    write(m_entries[index]);
    m_store.flushInBackground();
    if (const int row = shownRow(index); row >= 0)
        Q_EMIT entryChanged(row);
}
