#include "app/settings_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// A settings file as a heavy user has it: every setting, two accounts and a full call history.
struct FullSettingsFile
{
    QTemporaryDir dir;
    SettingsPaths paths;

    FullSettingsFile()
    {
        paths.exePath = dir.filePath(u"halcyra"_s);
        paths.exeDir = dir.path();
        paths.roamingDir = dir.path() + u'/';
        paths.localDir = paths.roamingDir;
        paths.iniPath = dir.filePath(u"halcyra.ini"_s);
        paths.defaultRecordingPath = u"Recordings"_s;

        AppSettings settings;
        SettingsStore store(settings);
        store.load(paths);
        settings.accountId = 1;
        for (int id = 1; id <= 2; ++id) {
            AccountConfig account;
            account.label = u"Account %1"_s.arg(id);
            account.domain = u"sip%1.example.test"_s.arg(id);
            account.server = account.domain;
            account.username = u"user%1"_s.arg(id);
            account.password = u"a long enough password %1"_s.arg(id);
            account.rememberPassword = true;
            account.dialPlan = u"<00:+>x.|<0:+49>xxxxxx.|xxx"_s;
            store.saveAccount(id, account);
        }
        for (int key = 0; key < 1000; ++key)
            store.ini().writeString(
                u"Calls", QString::number(key),
                u"+4930%1;Caller Number %1;%2;1765000000;%3;Call Ended"_s.arg(key).arg(key % 3).arg(key * 7));
        store.ini().writeString(u"Settings", u"callsLastKey", u"999");
        store.save();
    }
};

void BM_LoadSettings(benchmark::State &state)
{
    const FullSettingsFile file;
    for (auto _ : state) {
        AppSettings settings;
        SettingsStore store(settings);
        store.load(file.paths);
        benchmark::DoNotOptimize(settings.account.password);
    }
    state.SetLabel(std::to_string(QFile(file.paths.iniPath).size()) + " bytes");
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

void BM_SaveSettings(benchmark::State &state)
{
    const FullSettingsFile file;
    AppSettings settings;
    SettingsStore store(settings);
    store.load(file.paths);
    int n = 0;
    for (auto _ : state) {
        settings.mainX = ++n; // a real change, so that the file is written
        benchmark::DoNotOptimize(store.save());
    }
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

} // namespace
