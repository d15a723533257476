#pragma once

#include "ui/base_dialog.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <memory>
#include <vector>

struct AppSettings;
class QAbstractItemModel;
class QAction;
class QContextMenuEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;

// What the list pages ask of the window that owns them. GUI thread only.
class ListPageHost
{
public:
    virtual ~ListPageHost() = default;
    virtual bool makeCall(const QString &number, bool video, bool asIs) = 0;
    // Opens the party's tab in the call window for messages.
    virtual bool openMessageTab(const QString &number, bool asIs) = 0;
    // Calls that are not ringing incoming calls.
    virtual int activeCallCount() const = 0;
    virtual void selectPhoneTab() = 0;
    virtual void requestSettingsSave() = 0;
};

// The commands of the lists' context menus; the numbers are the ones the phone has always used,
// and each menu action carries its number as data.
namespace ListCommand {
inline constexpr int Call = 32777;
inline constexpr int VideoCall = 32790;
inline constexpr int Message = 32779;
inline constexpr int Add = 32775;
inline constexpr int Edit = 32783;
inline constexpr int Copy = 32781;
inline constexpr int Delete = 32782;
inline constexpr int CallPickup = 32778;
inline constexpr int Import = 32801;
inline constexpr int Export = 32804;
} // namespace ListCommand

// The common part of the call history and contacts pages: a report list over a model that fills
// the page, with a filter box under it. The store behind the model sorts and filters; the page
// forwards header clicks and filter text to the subclass and shows the store's sort order in the
// header. Enter and a double click run the default action on a row; the context menu comes from
// the subclass. Column widths live in the settings. GUI thread only.
class ReportListPage : public CBaseDialog
{
    Q_OBJECT

public:
    // A column of the list (the model gives its title): its width when the setting holds none,
    // and the setting that keeps the width the user gave it.
    struct Column
    {
        int defaultWidth = 100;
        int AppSettings::*width = nullptr;
    };

    // host must outlive the page. keyboardMenuOffset: where a menu opened from the keyboard
    // without a selection appears, from the list's top-left corner.
    ReportListPage(AppSettings &settings, ListPageHost *host, QPoint keyboardMenuOffset, QWidget *parent = nullptr);
    ~ReportListPage() override;

    QTreeView *list() const { return m_list; }
    QLineEdit *filterBox() const { return m_filter; }

    // The selected rows, ascending, and the first of them (-1 without a selection).
    QList<int> selectedRows() const;
    int firstSelectedRow() const;

    // The context menu as it would open now, without showing it.
    std::unique_ptr<QMenu> contextMenu();
    // Runs a ListCommand on the selection. The page runs Call, Video Call, Message and Copy on
    // the first selected row; a subclass overrides this for its other commands.
    virtual void runCommand(int id);

public Q_SLOTS:
    // Empties the filter box without reporting a filter change: for when the store cleared its
    // filter itself.
    void clearFilterBox();

protected:
    // Shows the model in the list with these columns; widths come from the settings.
    void setModel(QAbstractItemModel *model, const std::vector<Column> &columns);
    // Shows the store's order in the header: column -1 shows none.
    void showSortOrder(int column, bool ascending);

    // A header click: the store sorts and the subclass shows its order with showSortOrder.
    virtual void sortByColumn(int column) = 0;
    // Every change of the filter box's text.
    virtual void filterChanged(const QString &text) = 0;
    // Fills the menu. The default has Call, Video Call, Message, a separator, then Add, Edit,
    // Copy and Delete, each but Add enabled only with a selection.
    virtual void buildContextMenu(QMenu &menu, bool hasSelection);
    // What Call, Message and Copy use of a row: the number and whether it is dialed as it is.
    virtual QString numberAt(int row) const = 0;
    virtual bool asIsAt(int row) const = 0;
    // Enter or a double click on a row: Call, Video Call or Message as the settings choose.
    virtual void defaultAction(int row);
    // Call, Video Call, Message or Copy on one row.
    void runRowCommand(int id, int row);

    // Adds a command's translated item, carrying id as its data.
    static QAction *addCommand(QMenu &menu, int id, bool enabled);

    AppSettings &settings() const { return m_settings; }
    ListPageHost *host() const { return m_host; }

    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void storeColumnWidth(int column, int width);

    AppSettings &m_settings;
    ListPageHost *m_host;
    QPoint m_keyboardMenuOffset;
    QTreeView *m_list = nullptr;
    QLabel *m_filterIcon = nullptr;
    QLineEdit *m_filter = nullptr;
    std::vector<Column> m_columns;
    // Widths set by the page itself are no user's choice and are not stored.
    bool m_applyingWidths = false;
};
