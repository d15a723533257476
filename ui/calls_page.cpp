#include "ui/calls_page.h"

#include "app/app_settings.h"
#include "app/atomic_file.h"
#include "app/translation.h"
#include "contacts/call_export.h"
#include "contacts/call_history.h"
#include "ui/icons.h"
#include "ui/plain_text.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileDialog>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Where a menu opened from the keyboard without a selection appears, from the list's corner.
constexpr QPoint kKeyboardMenuOffset(10, 26);

QDate DayOf(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}

} // namespace

// The history's shown records as table rows. It follows each change of the history exactly: a
// new call is one inserted row, a reload or a new filter or order a reset. The texts are made
// when the view asks, from the history's clock.
class CallsModel : public QAbstractTableModel
{
public:
    CallsModel(CallHistory &history, QObject *parent)
        : QAbstractTableModel(parent)
        , m_history(history)
        , m_rows(history.count())
        , m_day(DayOf(history.now()))
        , m_icons{PhoneIcon(u"call-outgoing"_s), PhoneIcon(u"call-incoming"_s), PhoneIcon(u"call-missed"_s)}
        , m_titles{Translate(u"Name"_s), Translate(u"Number"_s), Translate(u"Time"_s), Translate(u"Duration"_s),
                   Translate(u"Info"_s)}
    {
        connect(&history, &CallHistory::reset, this, [this] {
            beginResetModel();
            m_rows = m_history.count();
            m_day = DayOf(m_history.now());
            endResetModel();
        });
        connect(&history, &CallHistory::entryInserted, this, [this](int row) {
            beginInsertRows(QModelIndex(), row, row);
            ++m_rows;
            endInsertRows();
            refreshTimesOnNewDay();
        });
        connect(&history, &CallHistory::entryChanged, this,
                [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, CallColumn::Count - 1)); });
        connect(&history, &CallHistory::entryRemoved, this, [this](int row) {
            beginRemoveRows(QModelIndex(), row, row);
            --m_rows;
            endRemoveRows();
        });
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : CallColumn::Count;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The history changes before it tells: a row it no longer has is asked for nothing.
        if (!index.isValid() || index.row() >= m_rows || index.row() >= m_history.count())
            return {};
        if (role == Qt::DisplayRole)
            return m_history.columnText(index.row(), index.column());
        if (role == Qt::DecorationRole && index.column() == CallColumn::Name) {
            const int type = m_history.entry(index.row()).type;
            return type >= 0 && type < static_cast<int>(m_icons.size()) ? m_icons[static_cast<size_t>(type)]
                                                                        : QVariant();
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= CallColumn::Count)
            return QAbstractTableModel::headerData(section, orientation, role);
        return m_titles[static_cast<size_t>(section)];
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

private:
    // The times show the date for calls of other days: after midnight, yesterday's calls need it.
    void refreshTimesOnNewDay()
    {
        const QDate today = DayOf(m_history.now());
        if (today == m_day)
            return;
        m_day = today;
        if (m_rows > 0)
            Q_EMIT dataChanged(index(0, CallColumn::Time), index(m_rows - 1, CallColumn::Time), {Qt::DisplayRole});
    }

    CallHistory &m_history;
    int m_rows = 0;
    // The day the time texts were last made for.
    QDate m_day;
    // By CallLogEntry::Type.
    std::array<QIcon, 3> m_icons;
    std::array<QString, CallColumn::Count> m_titles;
};

CallsPage::CallsPage(CallHistory &history, AppSettings &settings, ListPageHost *host, QWidget *parent)
    : ReportListPage(settings, host, kKeyboardMenuOffset, parent)
    , m_history(history)
{
    setObjectName(u"logsPage"_s);
    setAccessibleName(Translate(u"Logs"_s));
    m_model = new CallsModel(history, this);
    setModel(m_model,
             {
                 {160, &AppSettings::callsWidth0},
                 {100, &AppSettings::callsWidth1},
                 {135, &AppSettings::callsWidth2},
                 {70, &AppSettings::callsWidth3},
                 {120, &AppSettings::callsWidth4},
             });
    // After the model's own handler: the list is up to date when the page follows.
    connect(&history, &CallHistory::reset, this, &CallsPage::historyReset);
    historyReset();
}

CallsPage::~CallsPage() = default;

void CallsPage::historyReset()
{
    showSortOrder(m_history.sortColumn(), m_history.sortAscending());
    // The history's filter may have been cleared or set elsewhere; the box shows it.
    if (filterBox()->text() != m_history.filter()) {
        const QSignalBlocker blocker(filterBox());
        filterBox()->setText(m_history.filter());
    }
}

void CallsPage::sortByColumn(int column)
{
    m_history.sortByColumn(column);
}

void CallsPage::filterChanged(const QString &text)
{
    m_history.setFilter(text);
}

void CallsPage::buildContextMenu(QMenu &menu, bool hasSelection)
{
    addCommand(menu, ListCommand::Call, hasSelection);
    addCommand(menu, ListCommand::VideoCall, hasSelection);
    addCommand(menu, ListCommand::Message, hasSelection);
    menu.addSeparator();
    addCommand(menu, ListCommand::Copy, hasSelection);
    addCommand(menu, ListCommand::Delete, hasSelection);
    menu.addSeparator();
    addCommand(menu, ListCommand::Export, true);
}

QString CallsPage::numberAt(int row) const
{
    return m_history.entry(row).number;
}

bool CallsPage::asIsAt(int row) const
{
    // The number of an outgoing call went through the dial plan already; a caller's is final.
    return m_history.entry(row).type != CallLogEntry::Outgoing;
}

void CallsPage::runCommand(int id)
{
    switch (id) {
    case ListCommand::Delete:
        if (const QList<int> rows = selectedRows(); !rows.isEmpty())
            m_history.deleteCalls(rows);
        break;
    case ListCommand::Export: exportCalls(); break;
    default: ReportListPage::runCommand(id); break;
    }
}

void CallsPage::exportCalls()
{
    const std::optional<ExportTarget> target = m_exportChooser ? m_exportChooser() : chooseExportFile();
    if (!target || target->path.isEmpty())
        return;
    // The whole history goes out, not what a filter happens to show.
    if (!m_history.filter().isEmpty()) {
        clearFilterBox();
        m_history.setFilter(QString());
    }
    std::vector<CallLogEntry> calls;
    calls.reserve(static_cast<size_t>(m_history.count()));
    for (int row = 0; row < m_history.count(); ++row)
        calls.push_back(m_history.entry(row));

    const QString path = ExportFileName(target->path, target->xml);
    const bool written = target->xml ? AtomicFile::Write(path, CallsXml(calls)) : WriteCallsCsv(path, calls);
    if (!written)
        warn(Translate(u"The file %s could not be written."_s).replace(u"%s"_s, path));
}

std::optional<CallsPage::ExportTarget> CallsPage::chooseExportFile()
{
    const QString csv = Translate(u"CSV Files (*.csv)"_s);
    const QString xml = Translate(u"XML Files (*.xml)"_s);
    QFileDialog dialog(this, Translate(u"Export"_s));
    // The phone's own dialog applies the type's extension before it asks about overwriting.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({csv, xml});
    dialog.setDefaultSuffix(u"csv"_s);
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, xml](const QString &filter) { dialog.setDefaultSuffix(filter == xml ? u"xml"_s : u"csv"_s); });
    dialog.selectFile(u"Calls"_s);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ExportTarget{dialog.selectedFiles().front(), dialog.selectedNameFilter() == xml};
}

void CallsPage::warn(const QString &text)
{
    if (m_warning) {
        m_warning(text);
        return;
    }
    PlainMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, this)->exec();
}
