/*
 * Checks how SettingsStore maps AppSettings to and from a UTF-16 INI file. The cases cover
 * defaults for a missing or empty file, per-field read and write rules, conversion of an 8-bit
 * file, the choice of the active account, moving account keys out of [Settings], stored password
 * forms, and where the file lives in portable and installed layouts. Each fixture test gets a
 * temporary folder with portable paths. Its load helper builds a new store over the given
 * settings, counts the file writes the store makes through the fault hook, and then clears the
 * hook. Expected files are built with Utf16File and read back with a separate IniFile.
 */
#include "app/settings_store.h"

#include <QFile>
#include <QTemporaryDir>

#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A byte-order mark followed by the string's UTF-16 code units in the machine's byte order, two
// bytes each; on a little-endian host "[" becomes FF FE 5B 00.
QByteArray Utf16File(const QString &text)
{
    // The explicit length of 2 keeps QByteArray from treating the data as a C string.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

template <typename Record>
QString StoredText(const SettingField<Record> &field, const Record &record)
{
    // field.member is a std::variant of pointers to members, and visit calls the lambda with
    // whichever type it holds. Strings come back unchanged and numbers go through QString::number,
    // so a bool gives "1" or "0".
    return std::visit(
        [&](auto member) -> QString {
            const auto &value = record.*member;
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, QString>)
                return value;
            else
                return QString::number(value);
        },
        field.member);
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    // Every test starts with the file path inside its own temporary folder, so no test sees
    // another's file.
    void SetUp() override { paths = PortablePaths(dir); }

    // An ASSERT failing here returns only from this helper, not from the test. The QFile closes at
    // the end of scope, so the bytes are on disk before the next load.
    void writeFile(const QByteArray &bytes)
    {
        QFile file(paths.iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Writes the text with the same mark and byte order that Utf16File gives.
    void writeIni(const QString &text) { writeFile(Utf16File(text)); }

    QByteArray fileBytes() const
    {
        QFile file(paths.iniPath);
        // A missing file gives empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Reads the file on disk afresh, not the store's copy in memory.
    IniFile fileIni() const
    {
        IniFile ini;
        ini.load(paths.iniPath);
        return ini;
    }

    // Loads with a fresh store and counts the file writes it makes.
    int load(AppSettings &settings)
    {
        int writes = 0;
        // Replaces and destroys any store from an earlier load in the same test.
        store = std::make_unique<SettingsStore>(settings);
        // Counts one write per CreateTemp step, and returning true lets every step proceed.
        store->setFaultHook([&writes](AtomicFile::Step step) {
            // The comparison gives a bool, which adds 0 or 1.
            writes += step == AtomicFile::Step::CreateTemp;
            return true;
        });
        store->load(paths);
        // The hook holds a reference to the local writes, so it is cleared before that variable
        // goes out of scope.
        store->setFaultHook({});
        return writes;
    }

    QTemporaryDir dir;
    SettingsPaths paths;
    std::unique_ptr<SettingsStore> store;
};

TEST_F(SettingsStoreTest, AMissingFileIsCreatedAndEverySettingTakesItsDefault)
{
    AppSettings settings;
    // A value set before load that must be replaced by its default, since the file is missing.
    settings.volumeRing = 5;
    load(settings);
    EXPECT_TRUE(store->firstRun());
    // A missing file is written back as just the section header in UTF-16, with no line end.
    EXPECT_EQ(fileBytes(), Utf16File(u"[Settings]"_s));

    AppSettings defaults;
    // In portable mode the default recording path is the relative "Recordings" (see
    // PortableAndInstalledModes), so the plain default is adjusted before comparing.
    defaults.recordingPath = u"Recordings"_s;
    for (const auto &field : SettingsFields()) {
        SCOPED_TRACE(QString::fromUtf16(field.key).toStdString());
        // Compares each field as stored text against a default-constructed AppSettings.
        EXPECT_EQ(StoredText(field, settings), StoredText(field, defaults));
    }
    EXPECT_EQ(settings.autoAnswer, u"button"_s) << "calls are not answered unattended out of the box";
    EXPECT_EQ(settings.localAccount.label, u"Local (call by IP address)"_s);
    EXPECT_EQ(settings.iniPath, paths.iniPath);
}

TEST_F(SettingsStoreTest, AnEmptyFileCountsAsMissing)
{
    // A zero-byte file counts as a first run and is rewritten like a missing one.
    writeFile({});
    AppSettings settings;
    load(settings);
    EXPECT_TRUE(store->firstRun());
    EXPECT_EQ(fileBytes(), Utf16File(u"[Settings]"_s));
}

// Every stored field, set away from its default, comes back the same after a save and a load.
TEST_F(SettingsStoreTest, EveryFieldSurvivesSaveAndLoad)
{
    AppSettings settings;
    load(settings);
    // Gives each numeric field a different value: 8 for the first field, 15 for the second, and so
    // on.
    int n = 0;
    for (const auto &field : SettingsFields()) {
        ++n;
        // Strings get the field's key appended so each one differs, and quoted fields also get
        // blanks at both ends. Bools are flipped. DtmfMethod fields get 2, since WriteRules shows
        // an out-of-range 7 is written as 0.
        std::visit(
            [&](auto member) {
                auto &value = settings.*member;
                using Value = std::remove_cvref_t<decltype(value)>;
                // Blanks around a value survive only where the value is stored in quotes.
                if constexpr (std::is_same_v<Value, QString>)
                    value = (field.write == WriteRule::Quoted ? u"  value \u00e9 "_s : u"value \u00e9 "_s)
                        + QString::fromUtf16(field.key) + (field.write == WriteRule::Quoted ? u" "_s : u""_s);
                else if constexpr (std::is_same_v<Value, bool>)
                    value = !value;
                else
                    value = field.write == WriteRule::DtmfMethod ? 2 : n * 7 + 1;
            },
            field.member);
    }
    // With the local account enabled, an accountId of 0 stays 0 rather than becoming account 1
    // (see ChoosesTheActiveAccount).
    settings.enableLocalAccount = true;
    settings.accountId = 0; // the local account, so that no account section is needed
    ASSERT_TRUE(store->save());

    AppSettings reloaded;
    // Zero writes means the saved file needed no conversion or migration.
    EXPECT_EQ(load(reloaded), 0) << "loading a current file writes nothing";
    EXPECT_FALSE(store->firstRun());
    for (const auto &field : SettingsFields()) {
        SCOPED_TRACE(QString::fromUtf16(field.key).toStdString());
        EXPECT_EQ(StoredText(field, reloaded), StoredText(field, settings));
    }
}

TEST_F(SettingsStoreTest, ReadRules)
{
    struct Case
    {
        const char *name;
        QString line;
        QString key;
        QString expected;
    };
    // Each row names the rule it checks. Bools are either "true unless 0" or "true only for 1".
    // Numbers take leading blanks and a sign, stop at trailing text, and clamp an overflow to the
    // int maximum. Volumes treat empty or absent as 100. Quotes are stripped, and values are cut
    // at 255 characters.
    const Case cases[] = {
        {"not 0: empty text is true", u"videoH264="_s, u"videoH264"_s, u"1"_s},
        {"not 0: 0 is false", u"rport=0"_s, u"rport"_s, u"0"_s},
        {"is 1: yes is false", u"dnsSrv=yes"_s, u"dnsSrv"_s, u"0"_s},
        {"is 1: 1 is true", u"silent=1"_s, u"silent"_s, u"1"_s},
        {"number: 2 is true", u"singleMode=2"_s, u"singleMode"_s, u"1"_s},
        {"number: text is 0", u"singleMode=on"_s, u"singleMode"_s, u"0"_s},
        {"number: blanks, sign, trailing text", u"autoAnswerDelay=  -12s"_s, u"autoAnswerDelay"_s, u"-12"_s},
        {"number: overflow is clamped", u"sourcePort=99999999999"_s, u"sourcePort"_s, u"2147483647"_s},
        {"volume: empty text is 100", u"volumeRing="_s, u"volumeRing"_s, u"100"_s},
        {"volume: 0 stays 0", u"volumeRing=0"_s, u"volumeRing"_s, u"0"_s},
        {"volume: absent is 100", u"x=1"_s, u"volumeInput"_s, u"100"_s},
        {"quoted device loses its quotes", u"audioInputDevice=\" Mic \""_s, u"audioInputDevice"_s, u" Mic "_s},
        {"a file that says all keeps it", u"autoAnswer=all"_s, u"autoAnswer"_s, u"all"_s},
        {"value cut to 255 characters", u"userAgent="_s + QString(300, u'u'), u"userAgent"_s, QString(255, u'u')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes the whole file, so nothing carries over from the previous row.
        writeIni(u"[Settings]\r\n"_s + c.line + u"\r\n"_s);
        AppSettings settings;
        load(settings);
        const auto fields = SettingsFields();
        // Finds the field under test by key; the ASSERT_NE stops the row before the iterator is
        // used if no field has that key.
        const auto field
            = std::find_if(fields.begin(), fields.end(), [&](const auto &f) { return QStringView(f.key) == c.key; });
        ASSERT_NE(field, fields.end());
        EXPECT_EQ(StoredText(*field, settings), c.expected);
    }
}

TEST_F(SettingsStoreTest, WriteRules)
{
    AppSettings settings;
    load(settings);
    settings.audioOutputDevice = u" Speaker "_s;
    // An unsupported DTMF method, which the file stores as 0.
    settings.DTMFMethod = 7;
    settings.alwaysOnTop = true;
    ASSERT_TRUE(store->save());
    const IniFile ini = fileIni();
    // The raw stored text: quotes are visible only when read with a larger view.
    EXPECT_TRUE(fileBytes().contains(Utf16File(u"audioOutputDevice=\" Speaker \""_s).mid(2)));
    EXPECT_EQ(ini.value(u"Settings", u"DTMFMethod"), u"0"_s);
    EXPECT_EQ(ini.value(u"Settings", u"alwaysOnTop"), u"1"_s);
    // passwordKey is written even though it was never set, with the same text StoredPasswordForms
    // uses to build its key.
    EXPECT_EQ(ini.value(u"Settings", u"passwordKey"), u"Hq2vLs8N"_s);
}

TEST_F(SettingsStoreTest, SaveWritesTheFileOnceAndKeepsOtherSections)
{
    writeIni(u"[Settings]\r\nDND=1\r\n[Calls]\r\n0=call record\r\n[Dialed]\r\n0=123\r\n"_s);
    AppSettings settings;
    load(settings);
    int writes = 0;
    // Set after load, so the writes made by loading are not counted.
    store->setFaultHook([&writes](AtomicFile::Step step) {
        writes += step == AtomicFile::Step::CreateTemp;
        return true;
    });
    ASSERT_TRUE(store->save());
    // One CreateTemp means the whole file was written once.
    EXPECT_EQ(writes, 1);
    const IniFile ini = fileIni();
    EXPECT_EQ(ini.value(u"Calls", u"0"), u"call record"_s);
    EXPECT_EQ(ini.value(u"Dialed", u"0"), u"123"_s);
    EXPECT_EQ(ini.value(u"Settings", u"DND"), u"1"_s);
}

TEST_F(SettingsStoreTest, AFailedSaveLeavesTheOldFile)
{
    writeIni(u"[Settings]\r\nDND=1\r\n"_s);
    AppSettings settings;
    load(settings);
    const QByteArray before = fileBytes();
    settings.DND = false;
    // Refusing the Write step fails the save; the file's bytes stay the same because the failure
    // comes before the Rename step that would replace the file.
    store->setFaultHook([](AtomicFile::Step step) { return step != AtomicFile::Step::Write; });
    EXPECT_FALSE(store->save());
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SettingsStoreTest, An8BitFileIsConvertedAndKeepsItsKeys)
{
    // A file without a byte-order mark, holding two non-ASCII bytes and a second section.
    writeFile("[Settings]\r\nringingSound=C:\\Sons\\campainha \xe9\x80.wav\r\nDND=1\r\n[Account1]\r\ndomain=d\r\n");
    AppSettings settings;
    // The conversion to UTF-16 is a single write, and it is not a first run.
    EXPECT_EQ(load(settings), 1);
    EXPECT_FALSE(store->firstRun());
    EXPECT_EQ(settings.ringingSound, u"C:\\Sons\\campainha \u00e9\u20ac.wav"_s);
    EXPECT_TRUE(settings.DND);
    EXPECT_TRUE(fileBytes().startsWith("\xFF\xFE"));
    const IniFile ini = fileIni();
    EXPECT_EQ(ini.encoding(), IniFile::Encoding::Utf16);
    EXPECT_EQ(ini.value(u"Settings", u"ringingSound"), settings.ringingSound);
    // Sections other than [Settings] survive the conversion.
    EXPECT_EQ(ini.value(u"Account1", u"domain"), u"d"_s);
}

TEST_F(SettingsStoreTest, ChoosesTheActiveAccount)
{
    struct Case
    {
        const char *name;
        QString file;
        int accountId;
        QString domain;
    };
    // Traces: with the local account disabled, 0 moves to account 1 when [Account1] has a domain;
    // without a domain it stays 0 with no account loaded. With the local account enabled, 0 stays
    // 0. A missing [Account3] falls back to 0, and -1 is kept with no account loaded.
    const Case cases[] = {
        {"local account disabled: 0 means account 1", u"[Settings]\r\naccountId=0\r\n[Account1]\r\ndomain=one\r\n"_s, 1,
         u"one"_s},
        {"account 1 without a domain", u"[Settings]\r\naccountId=0\r\n[Account1]\r\nserver=s\r\n"_s, 0, {}},
        {"local account enabled and active",
         u"[Settings]\r\naccountId=0\r\nenableLocalAccount=1\r\n[Account1]\r\ndomain=one\r\n"_s,
         0,
         {}},
        {"numbered account", u"[Settings]\r\naccountId=2\r\n[Account2]\r\ndomain=two\r\n"_s, 2, u"two"_s},
        {"missing section", u"[Settings]\r\naccountId=3\r\n"_s, 0, {}},
        {"negative id stays", u"[Settings]\r\naccountId=-1\r\n[Account1]\r\ndomain=one\r\n"_s, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row rewrites the file and loads into new settings.
        writeIni(c.file);
        AppSettings settings;
        load(settings);
        EXPECT_EQ(settings.accountId, c.accountId);
        EXPECT_EQ(settings.account.domain, c.domain);
    }
}

TEST_F(SettingsStoreTest, NoAccountAnywhereWritesNothing)
{
    writeIni(u"[Settings]\r\nDND=1\r\n"_s);
    const QByteArray before = fileBytes();
    AppSettings settings;
    // With no account anywhere and nothing to convert, load writes nothing and the bytes stay
    // identical.
    EXPECT_EQ(load(settings), 0);
    EXPECT_EQ(settings.accountId, 0);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SettingsStoreTest, OldAccountKeysMoveToAccount1)
{
    // Account keys in the old place, inside [Settings].
    writeIni(u"[Settings]\r\nserver=srv\r\ndomain=example.test\r\nusername=alice\r\npassword=typed\r\n"
             u"STUN=stun.test\r\ntransport=tcp\r\nid=old\r\nDND=1\r\n"_s);
    AppSettings settings;
    // One write covers moving all the keys, setting accountId and encrypting the password.
    EXPECT_EQ(load(settings), 1) << "the whole move is one write";
    EXPECT_EQ(settings.accountId, 1);
    EXPECT_EQ(settings.account.domain, u"example.test"_s);
    EXPECT_EQ(settings.account.password, u"typed"_s);
    EXPECT_EQ(settings.STUN, u"stun.test"_s) << "STUN stays in memory";

    const IniFile ini = fileIni();
    EXPECT_EQ(ini.value(u"Settings", u"accountId"), u"1"_s);
    // Each moved key must be gone from [Settings], including STUN.
    for (const char16_t *key : {u"server", u"domain", u"username", u"password", u"STUN", u"transport", u"id"})
        EXPECT_FALSE(ini.value(u"Settings", QStringView(key)).has_value()) << QString::fromUtf16(key).toStdString();
    EXPECT_EQ(ini.value(u"Account1", u"server"), u"srv"_s);
    EXPECT_EQ(ini.value(u"Account1", u"transport"), u"tcp"_s);
    // After the move the password in the file is not the typed text.
    EXPECT_NE(ini.value(u"Account1", u"password"), u"typed"_s) << "never stored in plain text";

    AppSettings reloaded;
    load(reloaded);
    // A fresh load reads the stored password back as the typed text.
    EXPECT_EQ(reloaded.account.password, u"typed"_s);
}

TEST_F(SettingsStoreTest, AccountReadRules)
{
    struct Case
    {
        const char *name;
        QString lines;
        int registerRefresh;
        int keepAlive;
        QString transport;
    };
    // Absent keys give 300 and 15, a refresh below 10 is raised to 10, and zero for either key
    // gives its default. An empty transport loads as an empty string, not "udp".
    const Case cases[] = {
        {"absent keys", {}, 300, 15, u"udp"_s},
        {"short refresh becomes 10", u"registerRefresh=5\r\n"_s, 10, 15, u"udp"_s},
        {"zero refresh and keep-alive", u"registerRefresh=0\r\nkeepAlive=0\r\n"_s, 300, 15, u"udp"_s},
        {"values kept", u"registerRefresh=11\r\nkeepAlive=3\r\n"_s, 11, 3, u"udp"_s},
        {"empty transport means UDP and TCP", u"transport=\r\n"_s, 300, 15, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=d\r\n"_s + c.lines);
        AppSettings settings;
        load(settings);
        EXPECT_EQ(settings.account.registerRefresh, c.registerRefresh);
        EXPECT_EQ(settings.account.keepAlive, c.keepAlive);
        EXPECT_EQ(settings.account.transport, c.transport);
    }
}

TEST_F(SettingsStoreTest, AccountsRoundTripAndAreDeleted)
{
    AppSettings settings;
    load(settings);
    AccountConfig account;
    account.label = u"Work"_s;
    account.domain = u"sip.test"_s;
    account.username = u"alice"_s;
    account.password = u"s\u00e9cret"_s;
    account.rememberPassword = true;
    account.transport = u"tls"_s;
    account.hideCID = true;
    account.registerRefresh = 600;
    // A new account saved under number 3 goes to [Account3].
    ASSERT_TRUE(store->saveAccount(3, account));
    EXPECT_NE(fileIni().value(u"Account3", u"password"), account.password);

    AccountConfig loaded;
    EXPECT_TRUE(store->loadAccount(3, loaded));
    // Every field, the password included, comes back equal.
    EXPECT_EQ(loaded, account);

    account.rememberPassword = false;
    ASSERT_TRUE(store->saveAccount(3, account));
    // Without rememberPassword, both username and password are written empty.
    EXPECT_EQ(fileIni().value(u"Account3", u"username"), QString());
    EXPECT_EQ(fileIni().value(u"Account3", u"password"), QString());

    ASSERT_TRUE(store->deleteAccount(3));
    EXPECT_FALSE(fileIni().hasSection(u"Account3"));
    // After deletion the section is gone and account 3 can no longer be loaded, while account 0
    // still loads.
    EXPECT_FALSE(store->loadAccount(3, loaded));
    EXPECT_TRUE(store->loadAccount(0, loaded)) << "the local account is always there";
}

TEST_F(SettingsStoreTest, StoredPasswordForms)
{
    CCrypto crypto;
    // The same text that WriteRules expects as the default passwordKey.
    ASSERT_TRUE(crypto.DeriveKey(u"Hq2vLs8N"_s));
    QByteArray cipher;
    ASSERT_TRUE(crypto.Encrypt(u"old form"_s, cipher));
    // The older block form is the cipher text in upper-case hex, followed by two hex digits of the
    // byte sum modulo 256. For example, bytes 0x10 and 0xF5 sum to 0x105, which appends "05".
    QString block = QString::fromLatin1(cipher.toHex().toUpper());
    unsigned sum = 0;
    for (const char byte : cipher)
        sum += static_cast<unsigned char>(byte);
    block += QStringLiteral("%1").arg(sum & 0xFF, 2, 16, QLatin1Char('0')).toUpper();

    CCrypto otherKey;
    ASSERT_TRUE(otherKey.DeriveKey(u"other"_s));
    QByteArray foreign;
    ASSERT_TRUE(otherKey.Encrypt(u"x"_s, foreign));

    // Changes the last two digits so the checksum no longer matches; "01" is used when they were
    // "00", so the block always differs.
    const QString badBlock = block.chopped(2) + (block.endsWith(u"00") ? u"01"_s : u"00"_s);

    struct Case
    {
        const char *name;
        QString lines;
        QString password;
        bool rewritten;
    };
    // Readable forms other than the current cipher are rewritten: plain text, and an older block
    // with a correct checksum. A bad checksum or another key's cipher text cannot be read, so the
    // text is kept as the password and the file is left as it was.
    const Case cases[] = {
        {"current cipher text", u"password="_s + BytesToHex(cipher) + u"\r\n"_s, u"old form"_s, false},
        {"typed in plain text", u"password=hunter2\r\n"_s, u"hunter2"_s, true},
        {"older binary block",
         u"password="_s + block + u"\r\npasswordSize="_s + QString::number(cipher.size()) + u"\r\n"_s, u"old form"_s,
         true},
        {"older block, bad checksum",
         u"password="_s + badBlock + u"\r\npasswordSize="_s + QString::number(cipher.size()) + u"\r\n"_s, badBlock,
         false},
        {"cipher text of another key", u"password="_s + BytesToHex(foreign) + u"\r\n"_s, BytesToHex(foreign), false},
        {"empty", u"password=\r\n"_s, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=d\r\nusername=u\r\n"_s + c.lines;
        writeIni(file);
        AppSettings settings;
        load(settings);
        EXPECT_EQ(settings.account.password, c.password);
        const IniFile ini = fileIni();
        // Comparing the bytes on disk with the bytes written tells whether load rewrote the file.
        EXPECT_EQ(fileBytes() != Utf16File(file), c.rewritten);
        if (c.rewritten) {
            // The rewritten account drops the old passwordSize key.
            EXPECT_FALSE(ini.value(u"Account1", u"passwordSize").has_value());
            QString deciphered;
            ASSERT_TRUE(crypto.Decrypt(HexToBytes(ini.readString(u"Account1", u"password", {}, 1040)), deciphered));
            EXPECT_EQ(deciphered, c.password);
        }
    }
}

TEST_F(SettingsStoreTest, TheKeyTextIsASetting)
{
    // The key text comes from passwordKey in the file, so the rewritten password must decrypt with
    // a key derived from "mine".
    writeIni(
        u"[Settings]\r\naccountId=1\r\npasswordKey=mine\r\n[Account1]\r\ndomain=d\r\nusername=u\r\npassword=typed\r\n"_s);
    AppSettings settings;
    load(settings);
    CCrypto crypto;
    ASSERT_TRUE(crypto.DeriveKey(u"mine"_s));
    QString deciphered;
    ASSERT_TRUE(crypto.Decrypt(HexToBytes(fileIni().readString(u"Account1", u"password", {}, 1040)), deciphered));
    EXPECT_EQ(deciphered, u"typed"_s);
}

TEST(SettingsPathsTest, PortableAndInstalledModes)
{
    struct Case
    {
        const char *name;
        PathEnvironment env;
        QString iniPath;
        QString localDir;
        QString recordingPath;
        bool installed;
    };
    // Builds an environment from the program path, with fixed values for the install folder, home
    // and desktop; the two XDG folders are optional.
    const auto env = [](QString exe, QString configHome = {}, QString dataHome = {}) {
        return PathEnvironment{exe, u"/usr/local/bin"_s, configHome, dataHome, u"/home/u"_s, u"/home/u/Desk"_s};
    };
    // A program outside /usr/local/bin runs portable: the ini sits next to it, with the last
    // suffix of its name replaced by ".ini", and recordings go to a relative folder. An installed
    // program uses the XDG folders when they are absolute and otherwise the usual folders under
    // home, with recordings under the desktop.
    const Case cases[] = {
        {"portable", env(u"/opt/phone/halcyra"_s), u"/opt/phone/halcyra.ini"_s, u"/opt/phone/"_s, u"Recordings"_s,
         false},
        {"renamed copy", env(u"/opt/phone/halcyra.test.bin"_s), u"/opt/phone/halcyra.test.ini"_s, u"/opt/phone/"_s,
         u"Recordings"_s, false},
        {"installed", env(u"/usr/local/bin/halcyra"_s), u"/home/u/.config/Halcyra/halcyra.ini"_s,
         u"/home/u/.local/share/Halcyra/"_s, u"/home/u/Desk/Recordings"_s, true},
        {"installed with XDG folders", env(u"/usr/local/bin/halcyra"_s, u"/x/conf"_s, u"/x/data"_s),
         u"/x/conf/Halcyra/halcyra.ini"_s, u"/x/data/Halcyra/"_s, u"/home/u/Desk/Recordings"_s, true},
        {"relative XDG folder ignored", env(u"/usr/local/bin/halcyra"_s, u"conf"_s),
         u"/home/u/.config/Halcyra/halcyra.ini"_s, u"/home/u/.local/share/Halcyra/"_s, u"/home/u/Desk/Recordings"_s,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsPaths paths = ResolveSettingsPaths(c.env);
        EXPECT_EQ(paths.iniPath, c.iniPath);
        EXPECT_EQ(paths.localDir, c.localDir);
        EXPECT_EQ(paths.defaultRecordingPath, c.recordingPath);
        EXPECT_EQ(paths.installed, c.installed);
    }
}

} // namespace
