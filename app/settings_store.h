#pragma once

#include "app/app_settings.h"
#include "app/crypto.h"
#include "app/ini_file.h"
#include "app/settings_paths.h"

#include <functional>

// Loads the settings record from the INI file and writes it back. The whole file is kept in
// memory (the call history, dialed numbers and shortcuts share it) and every save writes it
// once, atomically. Lives on the GUI thread.
class SettingsStore
{
public:
    explicit SettingsStore(AppSettings &settings);

    // Fills the record: file locations, creation or conversion of the file, [Settings], the
    // active account and the local account.
    void load(const SettingsPaths &paths);
    // Writes every [Settings] key of the record; the account sections are not touched.
    bool save();

    // Reads [Account<id>]; -2 reads the account keys an older version kept in [Settings] and
    // moves them to [Account1]. True for id 0 always, otherwise when the account has a domain.
    bool loadAccount(int id, AccountConfig &account);
    bool saveAccount(int id, const AccountConfig &account);
    bool deleteAccount(int id);

    // True when this start created the INI file.
    bool firstRun() const { return m_firstRun; }
    IniFile &ini() { return m_ini; }
    const QString &path() const { return m_path; }
    // Writes the file when the text in memory changed.
    bool flush();

    // Tests make a write fail at a chosen step.
    void setFaultHook(AtomicFile::FaultHook hook) { m_faultHook = std::move(hook); }
    // Told (once per process) when a password could not be stored because the cipher is
    // not available: it is then not stored at all rather than stored in plain text.
    void setPasswordNotStoredHandler(std::function<void()> handler) { m_passwordNotStored = std::move(handler); }

private:
    void createOrConvert();
    void readSettings(const QString &recordingPathDefault);
    void chooseActiveAccount();
    void readAccount(const QString &section, int id, AccountConfig &account);
    QString readPassword(const QString &section);
    void writeAccount(const QString &section, const AccountConfig &account);
    QString cipherText(const QString &password);

    AppSettings &m_settings;
    IniFile m_ini;
    QString m_path;
    CCrypto m_crypto;
    AtomicFile::FaultHook m_faultHook;
    std::function<void()> m_passwordNotStored;
    bool m_firstRun = false;
    // An existing file that could not be read is never overwritten with defaults.
    bool m_writable = true;
    // While loading, writes are gathered into one save at the end.
    bool m_loading = false;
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
