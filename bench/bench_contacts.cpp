// The address book's costs on the GUI thread: loading and saving Contacts.xml, the name of a
// caller with the keys made through a real dial plan, a keystroke in the filter box with the
// Contacts page showing, and the Logs page filled with a full history.
#include "app/app_settings.h"
#include "app/settings_store.h"
#include "contacts/call_history.h"
#include "contacts/contacts_store.h"
#include "sip/destination.h"
#include "sip/sip_address.h"
#include "ui/calls_page.h"
#include "ui/contacts_page.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include "bench/dial_plan_fixture.h"

using namespace Qt::StringLiterals;

namespace {

using BenchFixture::FixedEngine;

AppSettings Settings()
{
    AppSettings settings = BenchFixture::Settings();
    settings.singleMode = false;
    return settings;
}

// The main window as the pages see it: every request done at once.
struct Host : ContactsPageHost
{
    bool makeCall(const QString &, bool, bool) override { return true; }
    bool openMessageTab(const QString &, bool) override { return true; }
    int activeCallCount() const override { return 0; }
    void selectPhoneTab() override { }
    void requestSettingsSave() override { }
    bool hasSelectedCall() const override { return false; }
    void transferToContact(int) override { }
    bool pickUpCall(const QString &) override { return true; }
};

// n contacts with names, numbers of the usual kinds, and the other fields filled.
std::vector<Contact> Contacts(int n)
{
    std::vector<Contact> contacts;
    contacts.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Contact c;
        c.firstname = u"First%1"_s.arg(i);
        c.lastname = u"Last%1"_s.arg(i % 977);
        c.name = c.firstname + u' ' + c.lastname;
        switch (i % 4) {
        case 0: c.number = u"0301234%1"_s.arg(i, 5, 10, QChar(u'0')); break;
        case 1: c.number = u"+4940555%1"_s.arg(i, 5, 10, QChar(u'0')); break;
        case 2: c.number = QString::number(1000 + i); break;
        default: c.number = u"sip:user%1@example.org"_s.arg(i); break;
        }
        c.email = u"user%1@example.org"_s.arg(i);
        c.city = u"Berlin"_s;
        c.comment = u"imported"_s;
        contacts.push_back(std::move(c));
    }
    return contacts;
}

// A folder holding Contacts.xml with n contacts.
struct ContactsFolder
{
    explicit ContactsFolder(int n)
    {
        path = folder.filePath(u"Contacts.xml"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(WriteContactsFile(Contacts(n))) < 0)
            std::abort();
    }
    QTemporaryDir folder;
    QString path;
};

void BM_LoadContacts(benchmark::State &state)
{
    const ContactsFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ContactsStore store(folder.path, nullptr);
        store.LoadContacts();
        benchmark::DoNotOptimize(store.count());
    }
}
BENCHMARK(BM_LoadContacts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveContacts(benchmark::State &state)
{
    const ContactsFolder folder(static_cast<int>(state.range(0)));
    ContactsStore store(folder.path, nullptr);
    store.LoadContacts();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.SaveContacts());
}
BENCHMARK(BM_SaveContacts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// n contacts loaded, their keys made through the five-rule plan.
struct KeyedStore
{
    explicit KeyedStore(int n)
        : folder(n)
        , store(folder.path, nullptr)
    {
        store.LoadContacts();
        store.setKeyOf(
            [this](const QString &number) {
                const SipAddress address = ParseSipAddress(PrepareDestination(number, false, settings, engine).uri);
                return address.user.isEmpty() ? address.host : address.user;
            },
            [this] { return settings.account.dialPlan; });
        store.GetNameByNumber(u"1"_s);
    }
    ContactsFolder folder;
    const AppSettings settings = Settings();
    const FixedEngine engine;
    ContactsStore store;
};

// A caller's name with the keys kept: the cost during an incoming call.
void BM_GetNameByNumber(benchmark::State &state)
{
    KeyedStore keyed(static_cast<int>(state.range(0)));
    const QString callers[] = {u"+49301234000001"_s, u"4940555000005"_s, u"1002"_s, u"user3"_s, u"+15550000"_s};
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(keyed.store.GetNameByNumber(callers[i++ % std::size(callers)]));
}
BENCHMARK(BM_GetNameByNumber)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The first name asked after an edit: the listed rows change, the keys of known numbers stay.
void BM_GetNameByNumberAfterEdit(benchmark::State &state)
{
    KeyedStore keyed(static_cast<int>(state.range(0)));
    int column = 0;
    for (auto _ : state) {
        state.PauseTiming();
        keyed.store.sortByColumn(column++ % 2);
        state.ResumeTiming();
        benchmark::DoNotOptimize(keyed.store.GetNameByNumber(u"+49301234000001"_s));
    }
}
BENCHMARK(BM_GetNameByNumberAfterEdit)->Arg(10000)->Unit(benchmark::kMillisecond);

// A keystroke in the filter box with the Contacts page on screen: the store reloads, the list
// resets and paints. Arg 1 times only the worst one: the box emptied, every contact back.
void BM_FilterKeystroke(benchmark::State &state)
{
    const bool worst = state.range(1) != 0;
    const ContactsFolder folder(static_cast<int>(state.range(0)));
    AppSettings settings = Settings();
    ContactsStore store(folder.path, nullptr);
    store.LoadContacts();
    Host host;
    ContactsPage page(store, settings, &host);
    page.resize(360, 600);
    page.show();
    QCoreApplication::processEvents();
    const QString texts[] = {u"f"_s, u"fi"_s, u"fir"_s, u"first1"_s, u"first12"_s, u"first1"_s, u"fir"_s, u""_s};
    size_t i = 0;
    for (auto _ : state) {
        if (worst) {
            state.PauseTiming();
            page.filterBox()->setText(u"first12"_s);
            page.list()->viewport()->repaint();
            state.ResumeTiming();
            page.filterBox()->clear();
        } else {
            page.filterBox()->setText(texts[i++ % std::size(texts)]);
        }
        page.list()->viewport()->repaint();
    }
}
BENCHMARK(BM_FilterKeystroke)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// The Logs page made and shown with a full history of 1000 calls.
void BM_LogsPageFull(benchmark::State &state)
{
    QTemporaryDir folder;
    AppSettings settings = Settings();
    SettingsStore store(settings);
    SettingsPaths paths;
    paths.exePath = folder.filePath(u"halcyra"_s);
    paths.exeDir = folder.path();
    paths.roamingDir = folder.path() + u'/';
    paths.localDir = paths.roamingDir;
    paths.iniPath = folder.filePath(u"halcyra.ini"_s);
    store.load(paths);
    {
        CallHistory history(store, settings);
        history.LoadCalls();
        for (int i = 0; i < CallHistory::kSlots; ++i)
            history.AddCall(u"<sip:%1@pbx.example>"_s.arg(2000 + i), u"Caller %1"_s.arg(i), i % 3, u"id%1"_s.arg(i));
        store.flush();
    }
    Host host;
    for (auto _ : state) {
        CallHistory history(store, settings);
        history.LoadCalls();
        CallsPage page(history, settings, &host);
        page.resize(360, 600);
        page.show();
        page.list()->viewport()->repaint();
        benchmark::DoNotOptimize(history.count());
    }
    store.waitForWrites();
}
BENCHMARK(BM_LogsPageFull)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
