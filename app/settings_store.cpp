#include "app/settings_store.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <climits>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kPassword = QStringLiteral("password");
const QString kPasswordSize = QStringLiteral("passwordSize");
const QString kUsername = QStringLiteral("username");
constexpr int kPasswordLimit = 1040;

// Keys an older version kept in [Settings] for its single account.
constexpr std::array<const char16_t *, 16> kOldAccountKeys
    = {u"server",       u"proxy",  u"SRTP",   u"transport", u"publicAddr",   u"publish",  u"STUN", u"ICE",
       u"allowRewrite", u"domain", u"authID", u"username",  u"passwordSize", u"password", u"id",   u"displayName"};

QString SectionName(int id)
{
    return id == -2 ? kSettings : QStringLiteral("Account%1").arg(id);
}

template <typename Record>
void ReadField(const IniFile &ini, const QString &section, const SettingField<Record> &field, const QString &absent,
               Record &record)
{
    const QString text = ini.readString(section, QStringView(field.key), absent);
    const int number = ParseNumber(text);
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<Value, QString>) {
                record.*member = text;
            } else if constexpr (std::is_same_v<Value, bool>) {
                switch (field.read) {
                case ReadRule::IsOne: record.*member = text == u"1"; break;
                case ReadRule::NotZero: record.*member = text != u"0"; break;
                default: record.*member = number != 0; break;
                }
            } else {
                switch (field.read) {
                case ReadRule::NumberEmptyIs100: record.*member = text.isEmpty() ? 100 : number; break;
                case ReadRule::RegisterRefresh: record.*member = number < 1 ? 300 : std::max(number, 10); break;
                case ReadRule::KeepAlive: record.*member = number < 1 ? 15 : number; break;
                default: record.*member = number; break;
                }
            }
        },
        field.member);
}

template <typename Record>
QString FieldText(const SettingField<Record> &field, const Record &record)
{
    return std::visit(
        [&](auto member) -> QString {
            const auto &value = record.*member;
            using Value = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, QString>) {
                return field.write == WriteRule::Quoted ? u'"' + value + u'"' : value;
            } else if constexpr (std::is_same_v<Value, bool>) {
                return value ? QStringLiteral("1") : QStringLiteral("0");
            } else {
                if (field.write == WriteRule::DtmfMethod && (value < 1 || value > 3))
                    return QStringLiteral("0");
                return QString::number(value);
            }
        },
        field.member);
}

// A stored value that has the shape of our cipher text (whole RC2 blocks in hexadecimal) but
// does not decipher was written with another key: enciphering it again would bury the password.
bool LooksLikeCipherText(const QString &text)
{
    return text.size() >= 16 && text.size() % 16 == 0 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

} // namespace

SettingsStore::SettingsStore(AppSettings &settings)
    : m_settings(settings)
{
    m_writer.setFinishedHandler([this](std::uint64_t, bool ok, bool background) {
        QMetaObject::invokeMethod(
            &m_context, [this, ok, background] { written(ok, background); }, Qt::QueuedConnection);
    });
}

SettingsStore::~SettingsStore()
{
    m_writer.waitForIdle();
}

void SettingsStore::load(const SettingsPaths &paths)
{
    m_settings = AppSettings{};
    m_settings.exePath = paths.exePath;
    m_settings.exeDir = paths.exeDir;
    m_settings.roamingDir = paths.roamingDir;
    m_settings.localDir = paths.localDir;
    m_settings.iniPath = paths.iniPath;
    // Writes for an earlier file end before this one is read.
    m_writer.waitForIdle();
    m_path = paths.iniPath;
    m_loading = true;
    CreateSettingsFolders(paths);
    createOrConvert();
    readSettings(paths.defaultRecordingPath);
    chooseActiveAccount();
    m_loading = false;
    flush();
}

void SettingsStore::createOrConvert()
{
    m_writable = true;
    const QFileInfo info(m_path);
    m_firstRun = !info.exists() || info.size() == 0;
    if (m_firstRun) {
        const QByteArray fresh = QByteArray("\xFF\xFE", 2) + QByteArray("[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0", 20);
        m_ini.parse(fresh);
        m_writer.write(m_path, fresh, m_faultHook);
        return;
    }
    // An 8-bit file comes back dirty from parsing and is written as UTF-16 by the final flush.
    if (!m_ini.load(m_path))
        m_writable = false;
}

void SettingsStore::readSettings(const QString &recordingPathDefault)
{
    for (const auto &field : SettingsFields()) {
        if (std::u16string_view(field.key) == u"accountId")
            continue;
        const QString absent = field.absent ? QString::fromUtf16(field.absent) : recordingPathDefault;
        ReadField(m_ini, kSettings, field, absent, m_settings);
    }
}

void SettingsStore::chooseActiveAccount()
{
    m_settings.accountId = 0;
    const QString text = m_ini.readString(kSettings, u"accountId");
    if (text.isEmpty()) {
        if (loadAccount(-2, m_settings.account)) {
            m_settings.accountId = 1;
            m_ini.writeString(kSettings, u"accountId", u"1");
        }
    } else {
        int id = ParseNumber(text);
        if (id == 0 && !m_settings.enableLocalAccount)
            id = 1;
        m_settings.accountId = id;
        if (id >= 1 && !loadAccount(id, m_settings.account))
            m_settings.accountId = 0;
    }
    loadAccount(0, m_settings.localAccount);
}

bool SettingsStore::loadAccount(int id, AccountConfig &account)
{
    const QString section = SectionName(id);
    readAccount(section, id, account);
    if (id == 0)
        return true;
    if (id == -2) {
        for (const char16_t *key : kOldAccountKeys)
            m_ini.deleteKey(kSettings, QStringView(key));
        if (m_ini.sectionHasKeys(kSettings) && !account.domain.isEmpty()) {
            saveAccount(1, account);
            return true;
        }
        flush();
        return false;
    }
    return m_ini.sectionHasKeys(section) && !account.domain.isEmpty();
}

void SettingsStore::readAccount(const QString &section, int id, AccountConfig &account)
{
    for (const auto &field : AccountFields()) {
        QString absent = QString::fromUtf16(field.absent);
        if (id == 0 && std::u16string_view(field.key) == u"label")
            absent = QStringLiteral("Local (call by IP address)");
        ReadField(m_ini, section, field, absent, account);
    }
    account.password = readPassword(section);
    account.rememberPassword = !account.username.isEmpty();
}

QString SettingsStore::readPassword(const QString &section)
{
    const QString text = m_ini.readString(section, kPassword, {}, kPasswordLimit);
    if (text.isEmpty())
        return text;
    if (!m_crypto.DeriveKey(m_settings.passwordKey))
        return text;
    QString password;
    if (m_crypto.Decrypt(HexToBytes(text), password))
        return password;

    // An older form: a binary block with its size in "passwordSize", or a password typed in
    // plain text. Either is stored again as cipher text.
    password = text;
    const QString sizeText = m_ini.readString(section, kPasswordSize);
    if (!sizeText.isEmpty()) {
        int size = ParseNumber(sizeText);
        if (size < 1)
            size = 16;
        const auto block = ParseProfileStruct(m_ini.readString(section, kPassword, {}, INT_MAX), size);
        if (!block || !m_crypto.Decrypt(*block, password))
            return text;
    } else if (LooksLikeCipherText(text)) {
        return text;
    }
    QByteArray cipher;
    if (m_crypto.Encrypt(password, cipher)) {
        m_ini.writeString(section, kPassword, BytesToHex(cipher));
        m_ini.deleteKey(section, kPasswordSize);
        flush();
    }
    return password;
}

bool SettingsStore::saveAccount(int id, const AccountConfig &account)
{
    writeAccount(SectionName(id), account);
    return flush();
}

void SettingsStore::writeAccount(const QString &section, const AccountConfig &account)
{
    for (const auto &field : AccountFields()) {
        const QStringView key(field.key);
        if (key == kUsername) {
            m_ini.writeString(section, key, account.rememberPassword ? account.username : QString());
            m_ini.writeString(section, kPassword, account.rememberPassword ? cipherText(account.password) : QString());
            continue;
        }
        m_ini.writeString(section, key, FieldText(field, account));
    }
}

QString SettingsStore::cipherText(const QString &password)
{
    if (password.isEmpty())
        return password;
    QByteArray cipher;
    if (m_crypto.DeriveKey(m_settings.passwordKey) && m_crypto.Encrypt(password, cipher))
        return BytesToHex(cipher);
    static bool told = false;
    if (!told && m_passwordNotStored) {
        told = true;
        m_passwordNotStored();
    }
    return {};
}

bool SettingsStore::deleteAccount(int id)
{
    m_ini.deleteSection(SectionName(id));
    return flush();
}

bool SettingsStore::save()
{
    for (const auto &field : SettingsFields())
        m_ini.writeString(kSettings, QStringView(field.key), FieldText(field, m_settings));
    return flush();
}

void SettingsStore::saveInBackground()
{
    for (const auto &field : SettingsFields())
        m_ini.writeString(kSettings, QStringView(field.key), FieldText(field, m_settings));
    flushInBackground();
}

bool SettingsStore::flush()
{
    if (m_loading || !m_ini.isDirty())
        return true;
    if (!m_writable)
        return false;
    if (!m_writer.write(m_path, m_ini.toBytes(), m_faultHook))
        return false;
    m_ini.markSaved();
    return true;
}

void SettingsStore::flushInBackground()
{
    if (m_loading || !m_ini.isDirty() || !m_writable)
        return;
    m_writer.post(m_path, m_ini.toBytes(), m_faultHook);
    // Marked dirty again if the write fails, so that the next save retries it.
    m_ini.markSaved();
}

void SettingsStore::written(bool ok, bool background)
{
    if (ok) {
        m_failing = false;
        return;
    }
    if (!background)
        return;
    m_ini.markDirty();
    if (m_failing)
        return;
    m_failing = true;
    if (m_writeFailed)
        m_writeFailed(m_path);
}

AppSettings &appSettings()
{
    static AppSettings settings;
    return settings;
}

SettingsStore &settingsStore()
{
    static SettingsStore store(appSettings());
    return store;
}

void LoadSettings()
{
    settingsStore().load(ResolveSettingsPaths(PathEnvironment::Current()));
}

bool SaveSettings()
{
    return settingsStore().save();
}

bool LoadAccount(int id, AccountConfig &account)
{
    return settingsStore().loadAccount(id, account);
}

bool SaveAccount(int id, const AccountConfig &account)
{
    return settingsStore().saveAccount(id, account);
}

bool DeleteAccount(int id)
{
    return settingsStore().deleteAccount(id);
}

bool firstRun()
{
    return settingsStore().firstRun();
}
