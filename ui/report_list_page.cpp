/*
 * Builds the shared list page: a tree view that fills the page, with a filter row below it. Header
 * clicks, filter text and row activation are routed to virtual methods that the subclass
 * implements. setModel installs the model and sizes the columns from the settings, and user
 * resizes go back through storeColumnWidth to the settings and a save request to the host. Enter,
 * a double click and the context-menu commands all end in runRowCommand. runRowCommand asks the
 * host for calls and messages, or copies the number. The page sorts nothing itself: it only shows
 * the order the subclass reports through showSortOrder.
 */
#include "ui/report_list_page.h"

#include "app/app_settings.h"
#include "app/translation.h"
#include "ui/icons.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyleOptionHeader>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kIconSize = 16;
// A menu opened from the keyboard appears this far into the first selected row.
constexpr QPoint kRowMenuOffset(40, 8);

// The filter box takes Escape for itself: it empties the box, and never cancels the window.
class FilterBox : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    // Accepting the ShortcutOverride makes Qt deliver Escape to keyPressEvent as an ordinary key,
    // instead of firing a window shortcut such as the dialog's cancel.
    bool event(QEvent *event) override
    {
        // Before any shortcut of the window can take the key.
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Escape) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        // Escape is accepted even when the box is already empty, so it never reaches the window.
        if (!text().isEmpty())
            clear();
        event->accept();
    }
};

// The report list; Enter runs the page's default action on the selection.
class ReportList : public QTreeView
{
public:
    ReportList(QWidget *parent, std::function<void()> enter)
        : QTreeView(parent)
        , m_enter(std::move(enter))
    { }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only a plain Return or Enter counts; the keypad flag is masked out so the number pad's
        // Enter counts too, while Shift+Enter and the like go to the tree view.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            m_enter();
            return;
        }
        QTreeView::keyPressEvent(event);
    }

private:
    std::function<void()> m_enter;
};

// Qt asks the styles for a down arrow over a column sorted in ascending order; the lists show an
// up arrow for ascending and a down arrow for descending, as the phone always has.
class ReportHeader : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        // Swaps the two indicators so the style draws an up arrow for ascending; a column with no
        // indicator passes through unchanged.
        if (option->sortIndicator == QStyleOptionHeader::SortDown)
            option->sortIndicator = QStyleOptionHeader::SortUp;
        else if (option->sortIndicator == QStyleOptionHeader::SortUp)
            option->sortIndicator = QStyleOptionHeader::SortDown;
    }
};

// Untranslated labels, which addCommand translates; an unknown id gives an empty label.
QString CommandText(int id)
{
    switch (id) {
    case ListCommand::Call: return u"Call"_s;
    case ListCommand::VideoCall: return u"Video Call"_s;
    case ListCommand::Message: return u"Message"_s;
    case ListCommand::Add: return u"Add"_s;
    case ListCommand::Edit: return u"Edit"_s;
    case ListCommand::Copy: return u"Copy"_s;
    case ListCommand::Delete: return u"Delete"_s;
    case ListCommand::CallPickup: return u"Call Pickup"_s;
    case ListCommand::Import: return u"Import"_s;
    case ListCommand::Export: return u"Export"_s;
    default: return {};
    }
}

} // namespace

ReportListPage::ReportListPage(AppSettings &settings, ListPageHost *host, QPoint keyboardMenuOffset, QWidget *parent)
    : CBaseDialog(parent, Kind::Page)
    , m_settings(settings)
    , m_host(host)
    , m_keyboardMenuOffset(keyboardMenuOffset)
{
    Q_ASSERT(host);
    // Runs on Enter in the list: the topmost selected row gets the default action, not the current
    // row.
    m_list = new ReportList(this, [this] {
        if (const int row = firstSelectedRow(); row >= 0)
            defaultAction(row);
    });
    m_list->setObjectName(u"list"_s);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    // The view's own sorting stays off: a header click only calls sortByColumn, and the subclass's
    // store does the reordering.
    m_list->setSortingEnabled(false);
    m_list->setHeader(new ReportHeader(Qt::Horizontal, m_list));
    m_list->setAllColumnsShowFocus(true);
    // Text from calls and contacts stays on one line, cut at the column's end.
    m_list->setWordWrap(false);
    QHeaderView *header = m_list->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Stays hidden until showSortOrder is given a column.
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { sortByColumn(column); });
    // Every resize reaches storeColumnWidth, including those setModel makes, and those are skipped
    // through m_applyingWidths.
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { storeColumnWidth(column, width); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            defaultAction(index.row());
    });

    m_filterIcon = new QLabel(this);
    m_filterIcon->setObjectName(u"filterIcon"_s);
    m_filterIcon->setPixmap(PhoneIcon(u"find"_s).pixmap(kIconSize, kIconSize));
    m_filterIcon->setFixedSize(kIconSize, kIconSize);
    m_filter = new FilterBox(this);
    m_filter->setObjectName(u"filter"_s);
    m_filter->setAccessibleName(Translate(u"Filter"_s));
    m_filter->setClearButtonEnabled(false);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) { filterChanged(text); });

    // The list takes every pixel the filter row leaves; the filter row keeps to the bottom.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_list, 1);
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(4, 0, 4, 4);
    filterRow->addWidget(m_filterIcon);
    filterRow->addWidget(m_filter, 1);
    layout->addLayout(filterRow);

    // Focus given to the page lands in the list, so keyboard navigation starts there.
    setFocusProxy(m_list);
}

ReportListPage::~ReportListPage() = default;

void ReportListPage::setModel(QAbstractItemModel *model, const std::vector<Column> &columns)
{
    m_columns = columns;
    m_list->setModel(model);
    // resizeSection emits sectionResized; the flag keeps storeColumnWidth from saving these
    // widths.
    m_applyingWidths = true;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Column &column = m_columns[i];
        // A column without a setting, or with a stored width of zero or less, gets defaultWidth;
        // for example, a stored 0 with defaultWidth 100 sizes the column to 100.
        const int stored = column.width ? m_settings.*column.width : 0;
        m_list->header()->resizeSection(static_cast<int>(i), stored > 0 ? stored : column.defaultWidth);
    }
    m_applyingWidths = false;
}

void ReportListPage::showSortOrder(int column, bool ascending)
{
    QHeaderView *header = m_list->header();
    header->setSortIndicatorShown(column >= 0);
    // With column -1 the indicator is hidden, so the order passed has no visible effect.
    header->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ReportListPage::storeColumnWidth(int column, int width)
{
    // Also skips header columns beyond those setModel was given.
    if (m_applyingWidths || column < 0 || column >= static_cast<int>(m_columns.size()))
        return;
    int AppSettings::*setting = m_columns[static_cast<size_t>(column)].width;
    // An unchanged width writes nothing and asks for no save.
    if (!setting || m_settings.*setting == width)
        return;
    // The main window's save is delayed, so a drag's many steps make one write.
    m_settings.*setting = width;
    m_host->requestSettingsSave();
}

void ReportListPage::clearFilterBox()
{
    // Blocking the box's signals keeps textChanged, and so filterChanged, from firing.
    const QSignalBlocker blocker(m_filter);
    m_filter->clear();
}

QList<int> ReportListPage::selectedRows() const
{
    QList<int> rows;
    if (!m_list->selectionModel())
        return rows;
    // Sorting puts the rows top to bottom, whatever order they were selected in, so the first
    // entry is the topmost row.
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int ReportListPage::firstSelectedRow() const
{
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.front();
}

QAction *ReportListPage::addCommand(QMenu &menu, int id, bool enabled)
{
    QAction *action = menu.addAction(Translate(CommandText(id)));
    action->setData(id);
    action->setEnabled(enabled);
    return action;
}

void ReportListPage::buildContextMenu(QMenu &menu, bool hasSelection)
{
    addCommand(menu, ListCommand::Call, hasSelection);
    addCommand(menu, ListCommand::VideoCall, hasSelection);
    addCommand(menu, ListCommand::Message, hasSelection);
    menu.addSeparator();
    addCommand(menu, ListCommand::Add, true);
    addCommand(menu, ListCommand::Edit, hasSelection);
    addCommand(menu, ListCommand::Copy, hasSelection);
    addCommand(menu, ListCommand::Delete, hasSelection);
}

std::unique_ptr<QMenu> ReportListPage::contextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(u"listMenu"_s);
    buildContextMenu(*menu, firstSelectedRow() >= 0);
    connect(menu.get(), &QMenu::triggered, this, [this](QAction *action) {
        bool isCommand = false;
        // Only an action whose data converts to an int runs a command.
        const int id = action->data().toInt(&isCommand);
        if (isCommand)
            runCommand(id);
    });
    return menu;
}

void ReportListPage::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu opened with the mouse keeps the cursor position. A menu opened from the keyboard goes
    // on the first selected row, or at the page's offset from the list's corner when there is no
    // selection or no model.
    QPoint pos = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (const int row = firstSelectedRow(); row >= 0 && m_list->model()) {
            const QRect rect = m_list->visualRect(m_list->model()->index(row, 0));
            // visualRect is in viewport coordinates, hence the viewport's mapToGlobal; for
            // example, a row whose rectangle starts at (0,40) puts the menu at (40,48) in the
            // viewport.
            pos = m_list->viewport()->mapToGlobal(rect.topLeft() + kRowMenuOffset);
        } else {
            pos = m_list->mapToGlobal(m_keyboardMenuOffset);
        }
    }
    // Not waited for: the phone's events go on while the menu is open; it deletes itself.
    QMenu *menu = contextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(pos);
    event->accept();
}

void ReportListPage::runCommand(int id)
{
    // Commands apply only to the first selected row; without a selection nothing runs.
    const int row = firstSelectedRow();
    if (row >= 0)
        runRowCommand(id, row);
}

void ReportListPage::runRowCommand(int id, int row)
{
    switch (id) {
    case ListCommand::Call:
    case ListCommand::VideoCall:
        // In single call mode a call in progress is handled on the Phone page first.
        if (m_settings.singleMode && m_host->activeCallCount() > 0)
            m_host->selectPhoneTab();
        else
            m_host->makeCall(numberAt(row), id == ListCommand::VideoCall, asIsAt(row));
        break;
    case ListCommand::Message: m_host->openMessageTab(numberAt(row), asIsAt(row)); break;
    case ListCommand::Copy: QGuiApplication::clipboard()->setText(numberAt(row)); break;
    // Any other id does nothing at this level.
    default: break;
    }
}

void ReportListPage::defaultAction(int row)
{
    const QString &action = m_settings.defaultAction;
    // "call" gives Call and "video" gives Video Call. An empty setting gives Call in single mode
    // and Message otherwise, and any other text gives Message.
    int command = ListCommand::Message;
    if (action == u"call"_s)
        command = ListCommand::Call;
    else if (action == u"video"_s)
        command = ListCommand::VideoCall;
    else if (action.isEmpty() && m_settings.singleMode)
        command = ListCommand::Call;
    runRowCommand(command, row);
}
