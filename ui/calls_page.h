#pragma once

#include "ui/report_list_page.h"

#include <QString>

#include <functional>
#include <optional>

class CallHistory;
class CallsModel;

// The Logs page: the call history as a list (name, number, time, duration, info, with an image
// for outgoing, incoming and missed calls), filtered and sorted by the history itself. Its menu
// calls, messages, copies and deletes records and exports the whole history. GUI thread only.
class CallsPage : public ReportListPage
{
    Q_OBJECT

public:
    // Where the export goes: the file as chosen, and whether XML (else CSV) was chosen.
    struct ExportTarget
    {
        QString path;
        bool xml = false;
    };
    // Asks for the export file; nothing when the user cancels. Tests answer without a dialog.
    using ExportChooser = std::function<std::optional<ExportTarget>()>;
    // Tells the user something went wrong; tests see the text without a modal box.
    using Warning = std::function<void(const QString &text)>;

    // The history, settings and host outlive the page.
    CallsPage(CallHistory &history, AppSettings &settings, ListPageHost *host, QWidget *parent = nullptr);
    ~CallsPage() override;

    void setExportChooser(ExportChooser chooser) { m_exportChooser = std::move(chooser); }
    void setWarning(Warning warning) { m_warning = std::move(warning); }

    // Delete and Export, then the commands of every list.
    void runCommand(int id) override;
    // Writes every record to a chosen CSV or XML file, top to bottom as the list shows them
    // once its filter is cleared.
    void exportCalls();

protected:
    void sortByColumn(int column) override;
    void filterChanged(const QString &text) override;
    void buildContextMenu(QMenu &menu, bool hasSelection) override;
    QString numberAt(int row) const override;
    bool asIsAt(int row) const override;

private:
    void historyReset();
    std::optional<ExportTarget> chooseExportFile();
    void warn(const QString &text);

    CallHistory &m_history;
    CallsModel *m_model = nullptr;
    ExportChooser m_exportChooser;
    Warning m_warning;
};
