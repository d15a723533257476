// The main window's users directory against a phone book server on 127.0.0.1: the book arrives in
// the Contacts page when the engine starts, and a failed download leaves it as it was.
#include "ui/main_dlg.h"

#include "app/settings_store.h"
#include "contacts/contacts_store.h"
#include "contacts/users_directory.h"
#include "sip/engine_control.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include "tests/ui/loopback_http_server.h"
#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using TestHttp::Response;

namespace {

// Drives one CmainDlg, built over a FakeEngine and settings whose usersDirectory points at the
// loopback server, through three downloads in a row. SetUp writes that URL into a temporary ini
// file before the window exists, so the window reads it at construction. Between loads the test
// swaps server.response, and server.requestLines records what the window asked for. shownNames
// reads the Contacts page's list model after each load.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// Upper bound, in milliseconds, for each wait on the loaded signal, so a download that never
// finishes fails the test instead of hanging it.
constexpr int kWaitMs = 10000;

class MainDlgDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const SettingsPaths paths = PortablePaths(dir);
        ASSERT_TRUE(
            WriteUtf16Ini(paths.iniPath, u"[Settings]\r\nusersDirectory=%1\r\n"_s.arg(server.url(u"/book.json"_s))));
        settingsStore().load(paths);
        // Built only after load(), because the window takes the already loaded store together with
        // appSettings().
        window = std::make_unique<CmainDlg>(std::make_unique<FakeEngine>(), appSettings(), settingsStore());
    }

    void TearDown() override
    {
        // The window goes first; the deferred deletes it queued are then flushed so they run
        // before the next test, and appSettings() is reset so no values carry over.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appSettings() = AppSettings();
    }

    // Starts the engine, which loads the directory, and waits for the download's handling.
    void loadOnce()
    {
        // The spy is connected before the download is triggered, so an early emission is still
        // counted.
        QSignalSpy loaded(&window->usersDirectory(), &UsersDirectory::loaded);
        // On the first call, starting the engine triggers the download; later calls find the
        // engine running and reload directly.
        if (!window->engineControl().isRunning())
            ASSERT_TRUE(window->engineControl().StartEngine());
        else
            window->usersDirectory().load();
        ASSERT_TRUE(loaded.wait(kWaitMs));
    }

    QStringList shownNames() const
    {
        QStringList names;
        const QAbstractItemModel *model = window->contactsPage()->list()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        // Sorted so the comparisons do not depend on the model's row order.
        names.sort();
        return names;
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::unique_ptr<CmainDlg> window;
};

TEST_F(MainDlgDirectoryTest, TheBookArrivesInTheContactsPageAndAFailureKeepsIt)
{
    server.response = Response("HTTP/1.1 200 OK",
                               R"({"refresh": 600, "items": [{"name": "Zoë Park", "number": "900"},
                                   {"name": "Yuri Ito", "number": "901"}]})",
                               "application/json");
    loadOnce();
    // Starting the engine issued exactly one request.
    ASSERT_EQ(server.requestLines.size(), 1);
    EXPECT_EQ(server.requestLines.front(), "GET /book.json HTTP/1.1");
    EXPECT_EQ(shownNames(), (QStringList{u"Yuri Ito"_s, u"Zo\u00eb Park"_s}));
    // The directory flag marks this contact as one taken from the book.
    EXPECT_TRUE(window->contacts().FindContactByNumber(u"900"_s)->directory);
    EXPECT_TRUE(window->contactsPage()->filterBox()->isEnabled());

    // A server error changes nothing.
    server.response = Response("HTTP/1.1 500 Internal Server Error", "oops");
    loadOnce();
    EXPECT_EQ(shownNames(), (QStringList{u"Yuri Ito"_s, u"Zo\u00eb Park"_s}));

    // The next book drops Yuri.
    server.response
        = Response("HTTP/1.1 200 OK", R"({"items": [{"name": "Zoë Park", "number": "900"}]})", "application/json");
    // A successful book replaces the earlier one rather than merging with it, so Yuri, who is
    // absent from it, leaves the list.
    loadOnce();
    EXPECT_EQ(shownNames(), QStringList{u"Zo\u00eb Park"_s});
}

} // namespace
