#include "ui/account_dlg.h"

#include "app/settings_store.h"
#include "app/translation.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(true));

IniFile ReadIni()
{
    IniFile ini;
    ini.load(appSettings().iniPath);
    return ini;
}

// Records what the editor asks of its owner, with the active account number at each call and,
// when the settings are applied, the number the file holds by then.
class FakeHost : public AccountEditorHost
{
public:
    void removeActiveAccount() override { record("removeActiveAccount"); }
    void applyActiveAccount() override
    {
        record("applyActiveAccount");
        fileAccountIdAtApply = ReadIni().readString(u"Settings", u"accountId");
    }
    void restartLocalAccount() override { record("restartLocalAccount"); }
    void resetPhonePage() override { record("resetPhonePage"); }
    void showIdleState() override { record("showIdleState"); }
    void editorClosed() override { record("editorClosed"); }

    std::vector<std::string> calls;
    std::vector<int> accountIds;
    QString fileAccountIdAtApply;

private:
    void record(const char *call)
    {
        calls.emplace_back(call);
        accountIds.push_back(appSettings().accountId);
    }
};

struct Answer
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QMessageBox::StandardButtons buttons;
};

class AccountDlgTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Loads the process-wide settings from a fresh INI file with this text.
    void start(const QString &iniText)
    {
        const SettingsPaths paths = PortablePaths(dir);
        ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, iniText));
        settingsStore().load(paths);
    }

    AccountDlg *open(int number)
    {
        dialog = new AccountDlg(&host);
        dialog->setMessageBox(
            [this](QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons) {
                asked.push_back({icon, text, buttons});
                return reply;
            });
        dialog->load(number);
        return dialog;
    }

    template <typename Widget = QLineEdit>
    Widget *field(const QString &name) const
    {
        auto *widget = dialog->findChild<Widget *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    void click(const QString &button) { QTest::mouseClick(field<QPushButton>(button), Qt::LeftButton); }
    void save() { click(u"save"_s); }

    bool editorGone()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }

    QByteArray fileBytes() const
    {
        QFile file(appSettings().iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    FakeHost host;
    QPointer<AccountDlg> dialog;
    std::vector<Answer> asked;
    QMessageBox::StandardButton reply = QMessageBox::Ok;
};

const QString kTwoAccounts = u"[Settings]\r\naccountId=1\r\n"
                             u"[Account1]\r\nlabel=First\r\nusername=u1\r\ndomain=one.test\r\n"
                             u"[Account2]\r\nlabel=Second\r\nusername=u2\r\ndomain=two.test\r\n"_s;

using Calls = std::vector<std::string>;

// ---- Saving ---------------------------------------------------------------------------------

TEST_F(AccountDlgTest, ANewAccountTakesTheFirstFreeNumberAndBecomesActive)
{
    start(kTwoAccounts);
    open(-1);
    field(u"username"_s)->setText(u"  alice "_s);
    field(u"domain"_s)->setText(u"sip.test"_s);
    field(u"password"_s)->setText(u" secret "_s);
    field<QCheckBox>(u"ICE"_s)->setChecked(true);
    save();

    const IniFile ini = ReadIni();
    EXPECT_EQ(ini.readString(u"Account3", u"username"), u"alice"_s);
    EXPECT_EQ(ini.readString(u"Account3", u"domain"), u"sip.test"_s);
    EXPECT_EQ(ini.readString(u"Account3", u"ICE"), u"1"_s);
    EXPECT_EQ(ini.readString(u"Account1", u"label"), u"First"_s);
    EXPECT_EQ(ini.readString(u"Settings", u"accountId"), u"3"_s);
    EXPECT_EQ(appSettings().accountId, 3);
    EXPECT_EQ(appSettings().account.username, u"alice"_s);
    EXPECT_EQ(appSettings().account.password, u"secret"_s);
    EXPECT_TRUE(appSettings().account.rememberPassword);

    EXPECT_EQ(host.calls, (Calls{"removeActiveAccount", "resetPhonePage", "applyActiveAccount", "editorClosed"}));
    // The old account leaves the engine before the switch; the file holds the new one when applied.
    EXPECT_EQ(host.accountIds, (std::vector<int>{1, 3, 3, 3}));
    EXPECT_EQ(host.fileAccountIdAtApply, u"3"_s);
    EXPECT_TRUE(editorGone());
}

TEST_F(AccountDlgTest, SavingAnExistingAccountKeepsItsNumberAndMakesItActive)
{
    start(kTwoAccounts);
    open(2);
    EXPECT_EQ(field(u"label"_s)->text(), u"Second"_s);
    field(u"label"_s)->setText(u"Renamed"_s);
    save();

    EXPECT_EQ(ReadIni().readString(u"Account2", u"label"), u"Renamed"_s);
    EXPECT_FALSE(ReadIni().hasSection(u"Account3"));
    EXPECT_EQ(appSettings().accountId, 2);
    EXPECT_EQ(appSettings().account.label, u"Renamed"_s);
}

TEST_F(AccountDlgTest, TheLocalAccountSavesWithoutUserOrDomain)
{
    start(kTwoAccounts);
    open(0);
    EXPECT_FALSE(field<QLabel>(u"usernameRequired"_s)->isVisibleTo(dialog));
    EXPECT_FALSE(field<QLabel>(u"domainRequired"_s)->isVisibleTo(dialog));
    for (const QString &name : {u"server"_s, u"registerRefresh"_s, u"keepAlive"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(field(name)->isEnabled());
    }
    for (const QString &name : {u"publish"_s, u"allowRewrite"_s})
        EXPECT_FALSE(field<QCheckBox>(name)->isEnabled());
    EXPECT_EQ(field(u"label"_s)->text(), u"Local (call by IP address)"_s);
    field(u"label"_s)->setText(u"Here"_s);
    field(u"dialingPrefix"_s)->setText(u"9"_s);
    save();

    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ReadIni().readString(u"Account0", u"label"), u"Here"_s);
    EXPECT_EQ(appSettings().localAccount.dialingPrefix, u"9"_s);
    EXPECT_EQ(appSettings().accountId, 1);
    EXPECT_EQ(host.calls, (Calls{"restartLocalAccount", "editorClosed"}));
    EXPECT_TRUE(editorGone());
}

struct MissingFieldCase
{
    const char *name;
    int number;
    const char16_t *username;
    const char16_t *domain;
};

const MissingFieldCase kMissingFieldCases[] = {
    {"new account without user name", -1, u"", u"sip.test"},
    {"new account without domain", -1, u"bob", u""},
    {"blanks only", -1, u"   ", u"sip.test"},
    {"numbered account losing its domain", 2, u"u2", u" "},
};

TEST_F(AccountDlgTest, MissingUserOrDomainIsRefusedAndNothingIsWritten)
{
    for (const MissingFieldCase &c : kMissingFieldCases) {
        SCOPED_TRACE(c.name);
        start(kTwoAccounts);
        const QByteArray before = fileBytes();
        asked.clear();
        host.calls.clear();
        open(c.number);
        field(u"username"_s)->setText(QString::fromUtf16(c.username));
        field(u"domain"_s)->setText(QString::fromUtf16(c.domain));
        save();

        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text,
                  Translate(u"Please fill out all required fields."_s) + u' '
                      + Translate(u"Ask your SIP provider how to configure the account correctly."_s));
        EXPECT_EQ(asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(fileBytes(), before);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_FALSE(editorGone());
        delete dialog.data();
    }
}

struct FailedWriteCase
{
    const char *name;
    int number;
    // The write that fails: 1 the account's section, 2 the [Settings] section after it.
    int failingWrite;
    const char16_t *savedAs;
};

const FailedWriteCase kFailedWriteCases[] = {
    {"new account", -1, 1, u"Account3"},     {"new account, then the active account", -1, 2, u"Account3"},
    {"numbered account", 2, 1, u"Account2"}, {"numbered account, then the active account", 2, 2, u"Account2"},
    {"local account", 0, 1, u"Account0"},
};

TEST_F(AccountDlgTest, AFailedWriteIsToldAndTheEditorStaysWithWhatWasTyped)
{
    for (const FailedWriteCase &c : kFailedWriteCases) {
        SCOPED_TRACE(c.name);
        start(kTwoAccounts);
        asked.clear();
        host = FakeHost();
        int writes = 0;
        // A full disk: the temporary file cannot be written, the file stays as it was.
        settingsStore().setFaultHook([&writes, &c](AtomicFile::Step step) {
            if (step != AtomicFile::Step::CreateTemp)
                return true;
            return ++writes != c.failingWrite;
        });
        open(c.number);
        dialog->show();
        field(u"label"_s)->setText(u"Typed"_s);
        field(u"username"_s)->setText(u"typed"_s);
        field(u"domain"_s)->setText(u"typed.test"_s);
        const QByteArray before = fileBytes();
        save();

        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
        EXPECT_EQ(asked[0].text, NotSavedText(appSettings().iniPath));
        EXPECT_TRUE(asked[0].text.contains(appSettings().iniPath));
        EXPECT_EQ(asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_FALSE(editorGone());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "editorClosed"), 0);
        EXPECT_EQ(field(u"label"_s)->text(), u"Typed"_s);
        EXPECT_EQ(field(u"username"_s)->text(), u"typed"_s);
        if (c.failingWrite == 1) {
            EXPECT_EQ(fileBytes(), before);
            EXPECT_TRUE(host.calls.empty());
        }

        // Once the disk has room, the same save goes through, under the same number.
        save();
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_TRUE(editorGone());
        const IniFile ini = ReadIni();
        const QString section = QString::fromUtf16(c.savedAs);
        EXPECT_EQ(ini.readString(section, u"label"), u"Typed"_s);
        EXPECT_FALSE(ini.hasSection(u"Account4"));
        if (c.number != 0) {
            EXPECT_EQ(ini.readString(u"Settings", u"accountId"), section.mid(7));
        }
        settingsStore().setFaultHook({});
    }
}

TEST_F(AccountDlgTest, AFailedWriteWhileRemovingIsTold)
{
    start(kTwoAccounts);
    settingsStore().setFaultHook([](AtomicFile::Step step) { return step != AtomicFile::Step::CreateTemp; });
    open(2);
    reply = QMessageBox::Yes;
    click(u"remove"_s);
    settingsStore().setFaultHook({});

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].icon, QMessageBox::Warning);
    EXPECT_EQ(asked[1].text, NotSavedText(appSettings().iniPath));
}

struct NumberCase
{
    const char *name;
    const char16_t *registerRefresh;
    const char16_t *keepAlive;
    const char16_t *storedRefresh;
    const char16_t *storedKeepAlive;
};

const NumberCase kNumberCases[] = {
    {"zero refresh and negative keep-alive", u"0", u"-5", u"300", u"15"},
    {"non-numeric refresh", u"soon", u"20", u"300", u"20"},
    {"non-numeric keep-alive", u"600", u"often", u"600", u"0"},
    {"blanks and trailing text", u" 120s", u"0", u"120", u"0"},
    {"negative refresh", u"-1", u"30", u"300", u"30"},
};

TEST_F(AccountDlgTest, RefreshAndKeepAliveAreCorrectedOnSave)
{
    for (const NumberCase &c : kNumberCases) {
        SCOPED_TRACE(c.name);
        start(kTwoAccounts);
        open(1);
        field(u"registerRefresh"_s)->setText(QString::fromUtf16(c.registerRefresh));
        field(u"keepAlive"_s)->setText(QString::fromUtf16(c.keepAlive));
        save();
        const IniFile ini = ReadIni();
        EXPECT_EQ(ini.readString(u"Account1", u"registerRefresh"), QString::fromUtf16(c.storedRefresh));
        EXPECT_EQ(ini.readString(u"Account1", u"keepAlive"), QString::fromUtf16(c.storedKeepAlive));
        EXPECT_TRUE(editorGone());
    }
}

// ---- Transport and media encryption -----------------------------------------------------------

struct ChoiceCase
{
    const char *name;
    const char16_t *key;
    const char16_t *stored; // nullptr: no key in the file
    const char16_t *shown;  // the untranslated item
    const char16_t *savedAgain;
};

const ChoiceCase kChoiceCases[] = {
    {"udp", u"transport", u"udp", u"UDP", u"udp"},
    {"tcp", u"transport", u"tcp", u"TCP", u"tcp"},
    {"tls", u"transport", u"tls", u"TLS", u"tls"},
    {"empty is UDP+TCP", u"transport", u"", u"UDP+TCP", u""},
    {"unknown is UDP+TCP", u"transport", u"sctp", u"UDP+TCP", u""},
    {"absent is udp", u"transport", nullptr, u"UDP", u"udp"},
    {"no encryption", u"SRTP", u"", u"Disabled", u""},
    {"optional", u"SRTP", u"optional", u"%s SRTP (RTP/AVP)", u"optional"},
    {"mandatory", u"SRTP", u"mandatory", u"%s SRTP (RTP/SAVP)", u"mandatory"},
    {"unknown encryption is disabled", u"SRTP", u"always", u"Disabled", u""},
};

QString ItemText(const QString &item)
{
    if (item == u"%s SRTP (RTP/AVP)")
        return Translate(item).replace(u"%s"_s, Translate(u"Optional"_s));
    if (item == u"%s SRTP (RTP/SAVP)")
        return Translate(item).replace(u"%s"_s, Translate(u"Mandatory"_s));
    return Translate(item);
}

TEST_F(AccountDlgTest, TransportAndEncryptionRoundTrip)
{
    for (const ChoiceCase &c : kChoiceCases) {
        SCOPED_TRACE(c.name);
        const QString key = QString::fromUtf16(c.key);
        QString ini = u"[Account1]\r\nusername=u\r\ndomain=d.test\r\n"_s;
        if (c.stored)
            ini += key + u'=' + QString::fromUtf16(c.stored) + u"\r\n"_s;
        start(ini);
        open(1);
        EXPECT_EQ(field<QComboBox>(key)->currentText(), ItemText(QString::fromUtf16(c.shown)));
        save();
        EXPECT_EQ(ReadIni().value(u"Account1", key), QString::fromUtf16(c.savedAgain));
        EXPECT_TRUE(editorGone());
    }
}

TEST_F(AccountDlgTest, ChosenUdpAndTcpIsStoredEmptyAndShownAgain)
{
    start(kTwoAccounts);
    open(1);
    field<QComboBox>(u"transport"_s)->setCurrentText(Translate(u"UDP+TCP"_s));
    save();
    EXPECT_EQ(ReadIni().value(u"Account1", u"transport"), u""_s);
    EXPECT_EQ(appSettings().account.transport, u""_s);

    open(1);
    EXPECT_EQ(field<QComboBox>(u"transport"_s)->currentText(), Translate(u"UDP+TCP"_s));
}

// ---- Removing -------------------------------------------------------------------------------

const QString kFourAccounts = u"[Account1]\r\nlabel=A\r\nusername=a\r\ndomain=a.test\r\n"
                              u"[Account2]\r\nlabel=B\r\nusername=b\r\ndomain=b.test\r\n"
                              u"[Account3]\r\nlabel=C\r\nusername=c\r\ndomain=c.test\r\n"
                              u"[Account4]\r\nlabel=D\r\nusername=d\r\ndomain=d.test\r\n"_s;

TEST_F(AccountDlgTest, RemovingAccount2Of4MovesTheLaterOnesDown)
{
    start(u"[Settings]\r\naccountId=4\r\n"_s + kFourAccounts);
    open(2);
    reply = QMessageBox::Yes;
    click(u"remove"_s);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, Translate(u"Are you sure you want to remove?"_s));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    const IniFile ini = ReadIni();
    EXPECT_EQ(ini.readString(u"Account1", u"label"), u"A"_s);
    EXPECT_EQ(ini.readString(u"Account2", u"label"), u"C"_s);
    EXPECT_EQ(ini.readString(u"Account2", u"username"), u"c"_s);
    EXPECT_EQ(ini.readString(u"Account3", u"label"), u"D"_s);
    EXPECT_FALSE(ini.hasSection(u"Account4"));
    // The running account moved from 4 to 3 and stays in the engine.
    EXPECT_EQ(appSettings().accountId, 3);
    EXPECT_EQ(ini.readString(u"Settings", u"accountId"), u"3"_s);
    EXPECT_EQ(appSettings().account.label, u"D"_s);
    EXPECT_EQ(host.calls, (Calls{"editorClosed"}));
    EXPECT_TRUE(editorGone());
}

TEST_F(AccountDlgTest, AnsweringNoRemovesNothing)
{
    start(u"[Settings]\r\naccountId=1\r\n"_s + kFourAccounts);
    const QByteArray before = fileBytes();
    open(3);
    reply = QMessageBox::No;
    click(u"remove"_s);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(editorGone());
}

struct RemoveActiveCase
{
    const char *name;
    QString ini;
    int removed;
    int deletedSection; // the last number before the removal
    int activeAfter;
    const char16_t *activeLabel;
    Calls calls;
};

TEST_F(AccountDlgTest, RemovingTheActiveAccountChoosesAccount1OrNone)
{
    const RemoveActiveCase cases[] = {
        {"another account remains", kTwoAccounts, 1, 2, 1, u"Second",
         Calls{"editorClosed", "removeActiveAccount", "showIdleState", "applyActiveAccount", "resetPhonePage"}},
        {"the last active account of four", u"[Settings]\r\naccountId=4\r\n"_s + kFourAccounts, 4, 4, 1, u"A",
         Calls{"editorClosed", "removeActiveAccount", "showIdleState", "applyActiveAccount", "resetPhonePage"}},
        {"no account remains",
         u"[Settings]\r\naccountId=1\r\n[Account1]\r\nlabel=Only\r\nusername=o\r\ndomain=o.test\r\n"_s, 1, 1, 0, u"",
         Calls{"editorClosed", "removeActiveAccount", "showIdleState", "resetPhonePage"}},
    };
    for (const RemoveActiveCase &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.ini);
        host.calls.clear();
        open(c.removed);
        reply = QMessageBox::Yes;
        click(u"remove"_s);

        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(appSettings().accountId, c.activeAfter);
        EXPECT_EQ(appSettings().account.label, QString::fromUtf16(c.activeLabel));
        EXPECT_EQ(ReadIni().readString(u"Settings", u"accountId"), QString::number(c.activeAfter));
        EXPECT_FALSE(ReadIni().hasSection(u"Account"_s + QString::number(c.deletedSection)));
        EXPECT_TRUE(editorGone());
    }
}

struct RemoveButtonCase
{
    const char *name;
    const char16_t *ini;
    int number;
    bool visible;
};

const RemoveButtonCase kRemoveButtonCases[] = {
    {"new account", u"", -1, false},
    {"local account", u"", 0, false},
    {"account 1 with a user name", u"[Account1]\r\nusername=u\r\ndomain=d.test\r\n", 1, true},
    {"account 1 without a user name", u"[Account1]\r\ndomain=d.test\r\n", 1, false},
    {"account 2 without a user name", u"[Account1]\r\nusername=u\r\ndomain=d.test\r\n[Account2]\r\ndomain=e.test\r\n",
     2, true},
    {"a missing account is a new one", u"[Account1]\r\nusername=u\r\ndomain=d.test\r\n", 5, false},
};

TEST_F(AccountDlgTest, TheRemoveButtonShowsForRemovableAccountsOnly)
{
    for (const RemoveButtonCase &c : kRemoveButtonCases) {
        SCOPED_TRACE(c.name);
        start(u"[Settings]\r\n"_s + QString::fromUtf16(c.ini));
        open(c.number);
        EXPECT_EQ(field<QPushButton>(u"remove"_s)->isVisibleTo(dialog), c.visible);
        delete dialog.data();
    }
}

TEST_F(AccountDlgTest, AMissingAccountIsEditedAsANewOne)
{
    start(kTwoAccounts);
    open(7);
    EXPECT_EQ(dialog->accountNumber(), -1);
    EXPECT_EQ(field(u"username"_s)->text(), u""_s);
    field(u"username"_s)->setText(u"x"_s);
    field(u"domain"_s)->setText(u"x.test"_s);
    save();
    EXPECT_TRUE(ReadIni().hasSection(u"Account3"));
    EXPECT_FALSE(ReadIni().hasSection(u"Account7"));
}

// ---- Public address -------------------------------------------------------------------------

struct PublicAddressCase
{
    const char *name;
    const char16_t *stun;
    bool enabled;
};

const PublicAddressCase kPublicAddressCases[] = {
    {"STUN enabled with a server", u"enableSTUN=1\r\nSTUN=stun.test\r\n", false},
    {"STUN enabled without a server", u"enableSTUN=1\r\n", true},
    {"a server but STUN off", u"STUN=stun.test\r\n", true},
};

TEST_F(AccountDlgTest, StunTakesOverThePublicAddress)
{
    for (const PublicAddressCase &c : kPublicAddressCases) {
        SCOPED_TRACE(c.name);
        start(u"[Settings]\r\naccountId=1\r\n"_s + QString::fromUtf16(c.stun)
              + u"[Account1]\r\nusername=u\r\ndomain=d.test\r\npublicAddr=203.0.113.5\r\n"_s);
        open(1);
        auto *publicAddr = field<QComboBox>(u"publicAddr"_s);
        EXPECT_EQ(publicAddr->isEnabled(), c.enabled);
        EXPECT_EQ(publicAddr->currentText(), c.enabled ? u"203.0.113.5"_s : Translate(u"Auto"_s));
        if (c.enabled)
            publicAddr->setEditText(u"198.51.100.7"_s);
        save();
        EXPECT_EQ(ReadIni().readString(u"Account1", u"publicAddr"), c.enabled ? u"198.51.100.7"_s : u"203.0.113.5"_s);
        EXPECT_TRUE(editorGone());
    }
}

TEST_F(AccountDlgTest, PublicAddressOffersAutoThenThisComputersAddresses)
{
    start(kTwoAccounts);
    open(1);
    auto *publicAddr = field<QComboBox>(u"publicAddr"_s);
    ASSERT_GE(publicAddr->count(), 1);
    EXPECT_EQ(publicAddr->itemText(0), Translate(u"Auto"_s));
    EXPECT_EQ(publicAddr->currentIndex(), 0);
    for (int i = 1; i < publicAddr->count(); ++i) {
        const QHostAddress address(publicAddr->itemText(i));
        EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol) << publicAddr->itemText(i).toStdString();
    }
    // The translated "Auto" typed back is stored as automatic.
    publicAddr->setEditText(u" "_s + Translate(u"Auto"_s));
    save();
    EXPECT_EQ(ReadIni().value(u"Account1", u"publicAddr"), u""_s);
}

// ---- Password -------------------------------------------------------------------------------

TEST_F(AccountDlgTest, ActiveAccountWithoutRememberedPasswordShowsTheOneInUse)
{
    start(u"[Settings]\r\naccountId=1\r\n[Account1]\r\ndomain=d.test\r\n[Account2]\r\ndomain=e.test\r\n"_s);
    AccountConfig &active = appSettings().account;
    ASSERT_FALSE(active.rememberPassword);
    active.username = u"carol"_s;
    active.password = u"in-use"_s;

    open(2);
    EXPECT_EQ(field(u"username"_s)->text(), u""_s);
    delete dialog.data();

    open(1);
    EXPECT_EQ(field(u"username"_s)->text(), u"carol"_s);
    EXPECT_EQ(field(u"password"_s)->text(), u"in-use"_s);
    save();
    // Saving from the editor remembers them.
    EXPECT_EQ(ReadIni().readString(u"Account1", u"username"), u"carol"_s);
    EXPECT_TRUE(appSettings().account.rememberPassword);
    EXPECT_EQ(appSettings().account.username, u"carol"_s);
}

TEST_F(AccountDlgTest, DisplayPasswordShowsItInClearWithTheCaretAtTheEnd)
{
    start(kTwoAccounts);
    open(1);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto *password = field(u"password"_s);
    password->setText(u"hunter2"_s);
    password->setCursorPosition(0);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    auto *link = field<QLabel>(u"displayPassword"_s);
    EXPECT_EQ(link->text(), u"<a href=\"#\">%1</a>"_s.arg(Translate(u"display password"_s)));

    Q_EMIT link->linkActivated(u"#"_s);
    EXPECT_FALSE(link->isVisible());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(password->hasFocus());
    EXPECT_EQ(password->cursorPosition(), 7);
}

TEST_F(AccountDlgTest, FocusPasswordPutsTheCaretAtTheEnd)
{
    start(kTwoAccounts);
    open(1);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    field(u"password"_s)->setText(u"abc"_s);
    field(u"password"_s)->setCursorPosition(0);
    dialog->focusPassword();
    EXPECT_TRUE(field(u"password"_s)->hasFocus());
    EXPECT_EQ(field(u"password"_s)->cursorPosition(), 3);
    EXPECT_EQ(field(u"password"_s)->echoMode(), QLineEdit::Password);
}

// ---- Closing and the form -------------------------------------------------------------------

TEST_F(AccountDlgTest, CancelAndEscapeCloseWithoutSaving)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        start(kTwoAccounts);
        const QByteArray before = fileBytes();
        host.calls.clear();
        open(1);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        field(u"label"_s)->setText(u"Changed"_s);
        if (escape)
            QTest::keyClick(field(u"label"_s), Qt::Key_Escape);
        else
            click(u"cancel"_s);
        EXPECT_EQ(host.calls, (Calls{"editorClosed"}));
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(appSettings().account.label, u"First"_s);
        EXPECT_TRUE(editorGone());
    }
}

TEST_F(AccountDlgTest, EveryControlIsNamedAndTranslated)
{
    start(kTwoAccounts);
    open(1);
    EXPECT_EQ(dialog->windowTitle(), Translate(u"Account"_s));
    EXPECT_NE(dialog->windowTitle(), u"Account"_s) << "the language pack translates the caption";
    EXPECT_EQ(field<QPushButton>(u"save"_s)->text(), Translate(u"Save"_s));
    EXPECT_EQ(field<QLabel>(u"transportLabel"_s)->text(), Translate(u"Transport"_s));
    for (QWidget *control : dialog->findChildren<QWidget *>()) {
        if (!qobject_cast<QLineEdit *>(control) && !qobject_cast<QComboBox *>(control)
            && !qobject_cast<QAbstractButton *>(control))
            continue;
        if (control->parentWidget() != dialog)
            continue; // the combo box's own line edit
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->objectName().isEmpty());
        EXPECT_FALSE(control->accessibleName().isEmpty());
        EXPECT_NE(control->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_NE(field<QLabel>(u"displayPassword"_s)->focusPolicy(), Qt::NoFocus);
    // Fixed size: the layout decides, the user cannot resize.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
}

} // namespace
