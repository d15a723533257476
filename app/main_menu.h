#pragma once

#include "app/app_settings.h"

#include <QString>

#include <functional>
#include <vector>

// The command ids of the main menu.
namespace MenuCommand {
// Account n (from 1) is made active, or inactive when it is the active one: MakeActive + n.
inline constexpr int MakeActive = 39999;
// Account n is edited: EditAccount + n; EditAccount alone edits a new account.
inline constexpr int EditAccount = 40099;
// At most this many accounts are listed, so that the two ranges above never meet.
inline constexpr int MaxAccounts = 99;
inline constexpr int Settings = 32789;
inline constexpr int AddAccount = 40301;
inline constexpr int EditLocalAccount = 40302;
inline constexpr int AlwaysOnTop = 40303;
inline constexpr int Exit = 40304;
} // namespace MenuCommand

// One menu line: a command with its (translated) text, or a separator.
struct MenuItem
{
    QString text; // may end in "\t" and the accelerator text
    int command = 0;
    bool checked = false;
    bool separator = false;

    bool operator==(const MenuItem &) const = default;
};

struct MainMenu
{
    std::vector<MenuItem> items;
    // The "Edit Account" submenu: one edit command per account. Built but not shown.
    QString editAccountTitle;
    std::vector<MenuItem> editAccountItems;
};

// Reads account n into the record; false when there is no such account (LoadAccount).
using AccountLoader = std::function<bool(int id, AccountConfig &account)>;

// The main menu as it is at this moment: the accounts (or "Make Active" for a single one, or
// "Add Account..." for none), "Edit Local Account", "Always on Top" unless started hidden, and
// "Exit"; built at every opening.
MainMenu BuildMainMenu(const AppSettings &settings, const AccountLoader &loadAccount);

// The account number of a make-active command, or 0 when the command is none.
int MakeActiveAccount(int command);

// The account the edit command opens the editor for: the active one whenever one is active,
// else account n of the command (0: a new account); -1 when the command is no edit command.
int AccountToEdit(int command, int accountId);
