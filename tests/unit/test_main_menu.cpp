/*
 * Checks BuildMainMenu, MakeActiveAccount and AccountToEdit against fixed cases. Account data
 * comes from a loader callable that the tests build over a std::map. The expected item lists show
 * the layout: account entries first, then settings, the on-top toggle and exit, and the command
 * numbers the account entries get. The decoding cases map those same numbers back to account ids.
 * The comparisons depend on MenuItem equality and on the PrintTo overload below for readable
 * failure output.
 */
#include "app/main_menu.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

using namespace Qt::StringLiterals;

// Google Test calls this overload to print MenuItem values in failure messages. A separator prints
// as dashes because its text is empty.
inline void PrintTo(const MenuItem &item, std::ostream *os)
{
    if (item.separator)
        *os << "----";
    else
        *os << '"' << item.text.toStdString() << "\" " << item.command << (item.checked ? " checked" : "");
}

namespace {

MenuItem Item(const QString &text, int command, bool checked = false)
{
    // The fields go in the order text, command, checked, separator, matching the kSeparator
    // initializer, so every item made here is a plain entry.
    return MenuItem{text, command, checked, false};
}

// A separator has empty text and command 0, so any two separators compare equal and all the
// expected lists can share this one constant.
const MenuItem kSeparator{{}, 0, false, true};
const MenuItem kExit = Item(u"Exit\tCtrl+Q"_s, MenuCommand::Exit);
const MenuItem kSettings = Item(u"Settings\tCtrl+P"_s, MenuCommand::Settings);
const MenuItem kOnTop = Item(u"Always on Top"_s, MenuCommand::AlwaysOnTop);

AccountConfig Account(const QString &label, const QString &username = {}, const QString &domain = {})
{
    AccountConfig account;
    account.label = label;
    account.username = username;
    account.domain = domain;
    return account;
}

// The map is moved into the lambda, so each loader owns its own copy of the accounts and can
// outlive the caller's map.
AccountLoader Loader(std::map<int, AccountConfig> accounts)
{
    return [accounts = std::move(accounts)](int id, AccountConfig &account) {
        const auto it = accounts.find(id);
        // Returning false for an absent id ends the loading. With ids 1 and 3 present, the lookup
        // of id 2 fails, so account 3 never appears in the menu.
        if (it == accounts.end())
            return false;
        account = it->second;
        return true;
    };
}

TEST(MainMenuTest, BuildsTheMenu)
{
    struct Case
    {
        const char *name;
        std::map<int, AccountConfig> accounts;
        int accountId;
        bool localAccount;
        bool startHidden;
        bool alwaysOnTop;
        std::vector<MenuItem> items;
    };
    // Worked numbers: with one account the entry reads "Make Active" and has command 40000. With
    // two accounts the entries are the labels and have commands 40000 and 40001, and the entry
    // whose id equals accountId is checked. An account with no label shows as username@domain.
    // Several accounts add one more separator before Settings. startHidden drops Settings and
    // Always on Top.
    const Case cases[] = {
        {"no account",
         {},
         0,
         false,
         false,
         false,
         {Item(u"Add Account..."_s, MenuCommand::AddAccount), kSeparator, kSettings, kOnTop, kSeparator, kSeparator,
          kExit}},
        {"one account reads Make Active whatever its label",
         {{1, Account(u"Work"_s)}},
         1,
         false,
         false,
         false,
         {Item(u"Make Active"_s, 40000, true), kSeparator, kSettings, kOnTop, kSeparator, kSeparator, kExit}},
        {"one inactive account",
         {{1, Account(u"Work"_s)}},
         0,
         false,
         false,
         false,
         {Item(u"Make Active"_s, 40000), kSeparator, kSettings, kOnTop, kSeparator, kSeparator, kExit}},
        {"several accounts, the active one checked, then a separator",
         {{1, Account(u"Work"_s)}, {2, Account({}, u"bob"_s, u"home.example"_s)}},
         2,
         false,
         false,
         false,
         {Item(u"Work"_s, 40000), Item(u"bob@home.example"_s, 40001, true), kSeparator, kSeparator, kSettings, kOnTop,
          kSeparator, kSeparator, kExit}},
        {"the list stops at the first missing account",
         {{1, Account(u"A"_s)}, {3, Account(u"C"_s)}},
         3,
         false,
         false,
         false,
         {Item(u"Make Active"_s, 40000), kSeparator, kSettings, kOnTop, kSeparator, kSeparator, kExit}},
        {"local account, always on top",
         {},
         0,
         true,
         false,
         true,
         {Item(u"Add Account..."_s, MenuCommand::AddAccount),
          Item(u"Edit Local Account\tCtrl+L"_s, MenuCommand::EditLocalAccount), kSeparator, kSettings,
          Item(u"Always on Top"_s, MenuCommand::AlwaysOnTop, true), kSeparator, kSeparator, kExit}},
        {"started hidden: no Always on Top",
         {},
         0,
         true,
         true,
         false,
         {Item(u"Add Account..."_s, MenuCommand::AddAccount),
          Item(u"Edit Local Account\tCtrl+L"_s, MenuCommand::EditLocalAccount), kSeparator, kSeparator, kExit}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.accountId = c.accountId;
        settings.enableLocalAccount = c.localAccount;
        settings.startHidden = c.startHidden;
        settings.alwaysOnTop = c.alwaysOnTop;
        // The whole item vector is compared, so order, text, command, checked and separator flags
        // must all match.
        EXPECT_EQ(BuildMainMenu(settings, Loader(c.accounts)).items, c.items);
    }
}

TEST(MainMenuTest, FillsTheEditAccountSubmenu)
{
    AppSettings settings;
    const MainMenu one = BuildMainMenu(settings, Loader({{1, Account(u"Work"_s)}}));
    EXPECT_EQ(one.editAccountTitle, u"Edit Account\tCtrl+M"_s);
    // Edit entries number from 40100, so account 1 gets 40100 and account 2 gets 40101, as the
    // next case shows.
    EXPECT_EQ(one.editAccountItems, (std::vector<MenuItem>{Item(u"Work"_s, 40100)}));

    const MainMenu two = BuildMainMenu(settings, Loader({{1, Account(u"A"_s)}, {2, Account(u"B"_s)}}));
    EXPECT_EQ(two.editAccountItems, (std::vector<MenuItem>{Item(u"A"_s, 40100), Item(u"B"_s, 40101)}));
    // If the first lookup fails, no edit entries are produced at all.
    EXPECT_TRUE(BuildMainMenu(settings, Loader({})).editAccountItems.empty());
}

TEST(MainMenuTest, KeepsTheCommandRangesApart)
{
    AppSettings settings;
    int loads = 0;
    // This loader never fails, so only the MaxAccounts cap can stop the loading. The count of
    // calls shows that cap is hit exactly.
    const MainMenu menu = BuildMainMenu(settings, [&loads](int, AccountConfig &account) {
        ++loads;
        account.label = u"x"_s;
        return true;
    });
    EXPECT_EQ(loads, MenuCommand::MaxAccounts);
    // The last account entry still sits below the first edit command, so the two number ranges do
    // not overlap.
    EXPECT_LT(menu.items[MenuCommand::MaxAccounts - 1].command, MenuCommand::EditAccount);
}

TEST(MainMenuTest, DecodesCommands)
{
    struct Case
    {
        const char *name;
        int command;
        int accountId;
        int makeActive;
        int edit;
    };
    // The decoding runs the other way: 40000 maps to account 1 and 40098 to account 99, so an id
    // is the command minus 39999. For editing, 40099 means a new account (0) and 40101 means
    // account 2. A nonzero active account id replaces the result of both. Commands outside these
    // ranges give 0 for make-active and -1 for edit.
    const Case cases[] = {
        {"make account 1 active", 40000, 0, 1, -1},
        {"make account 99 active", 40098, 0, 99, -1},
        {"edit a new account", 40099, 0, 0, 0},
        {"edit account 2", 40101, 0, 0, 2},
        {"edit goes to the active account when there is one", 40101, 3, 0, 3},
        {"edit a new account while one is active", 40099, 3, 0, 3},
        {"other commands", MenuCommand::Exit, 0, 0, -1},
        {"below the ranges", 39999, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeActiveAccount(c.command), c.makeActive);
        EXPECT_EQ(AccountToEdit(c.command, c.accountId), c.edit);
    }
}

} // namespace
