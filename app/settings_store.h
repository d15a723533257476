#pragma once

#include "app/app_settings.h"
#include "app/crypto.h"
#include "app/file_writer.h"
#include "app/ini_file.h"
#include "app/settings_paths.h"

#include <QObject>

#include <functional>

// Loads the settings record from the INI file and writes it back. The whole file is kept in
// memory (the call history, dialed numbers and shortcuts share it) and every save writes it
// once, atomically, on the writer thread: a save hands over a copy of the file's bytes. The
// background saves return at once; the others wait for their own result, in the same order.
// Lives on the GUI thread.
class SettingsStore
{
public:
    explicit SettingsStore(AppSettings &settings);
    // Waits for the last write.
    ~SettingsStore();

    // Fills the record: file locations, creation or conversion of the file, [Settings], the
    // active account and the local account.
    void load(const SettingsPaths &paths);
    // Writes every [Settings] key of the record; the account sections are not touched.
    // Waits for the file and returns whether it holds the record.
    bool save();
    // The same without waiting; a failure goes to the write-failed handler.
    void saveInBackground();

    // Reads [Account<id>]; -2 reads the account keys an older version kept in [Settings] and
    // moves them to [Account1]. True for id 0 always, otherwise when the account has a domain.
    bool loadAccount(int id, AccountConfig &account);
    bool saveAccount(int id, const AccountConfig &account);
    bool deleteAccount(int id);

    // True when this start created the INI file.
    bool firstRun() const { return m_firstRun; }
    IniFile &ini() { return m_ini; }
    const QString &path() const { return m_path; }
    // Writes the file when the text in memory changed, and waits for it.
    bool flush();
    // The same without waiting; a failure goes to the write-failed handler.
    void flushInBackground();
    // Returns when every write handed over so far has ended (the exit path).
    void waitForWrites() { m_writer.waitForIdle(); }

    // Tests make a write fail at a chosen step.
    void setFaultHook(AtomicFile::FaultHook hook) { m_faultHook = std::move(hook); }
    // Told (once per process) when a password could not be stored because the cipher is
    // not available: it is then not stored at all rather than stored in plain text.
    void setPasswordNotStoredHandler(std::function<void()> handler) { m_passwordNotStored = std::move(handler); }
    // Told on the GUI thread, with the file's path, when a background write failed; once per
    // run of failures, again only after a write has succeeded. The text stays in memory and the
    // next save writes it whole.
    void setWriteFailedHandler(std::function<void(const QString &path)> handler) { m_writeFailed = std::move(handler); }

private:
    void createOrConvert();
    void readSettings(const QString &recordingPathDefault);
    void chooseActiveAccount();
    void readAccount(const QString &section, int id, AccountConfig &account);
    QString readPassword(const QString &section);
    void writeAccount(const QString &section, const AccountConfig &account);
    QString cipherText(const QString &password);
    void written(bool ok, bool background);

    AppSettings &m_settings;
    IniFile m_ini;
    QString m_path;
    CCrypto m_crypto;
    AtomicFile::FaultHook m_faultHook;
    std::function<void()> m_passwordNotStored;
    std::function<void(const QString &)> m_writeFailed;
    bool m_firstRun = false;
    // An existing file that could not be read is never overwritten with defaults.
    bool m_writable = true;
    // While loading, writes are gathered into one save at the end.
    bool m_loading = false;
    // A background write failed and no write has succeeded since.
    bool m_failing = false;
    // Receives the writer's results on the GUI thread; destroyed after the writer, so no result
    // is delivered to a store that is gone.
    QObject m_context;
    FileWriter m_writer;
};

// The process-wide record and its store.
AppSettings &appSettings();
SettingsStore &settingsStore();

void LoadSettings();
bool SaveSettings();
bool LoadAccount(int id, AccountConfig &account);
bool SaveAccount(int id, const AccountConfig &account);
bool DeleteAccount(int id);
bool firstRun();
