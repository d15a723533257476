#include "app/main_menu.h"

#include "app/translation.h"

using namespace Qt::StringLiterals;

namespace {

MenuItem Separator()
{
    MenuItem item;
    item.separator = true;
    return item;
}

MenuItem Command(const QString &text, int command, bool checked = false)
{
    return MenuItem{text, command, checked, false};
}

QString AccountText(const AccountConfig &account)
{
    if (!account.label.isEmpty())
        return account.label;
    return u"%1@%2"_s.arg(account.username, account.domain);
}

std::vector<QString> LoadAccountTexts(const AccountLoader &loadAccount)
{
    std::vector<QString> texts;
    for (int n = 1; n <= MenuCommand::MaxAccounts; ++n) {
        AccountConfig account;
        if (!loadAccount(n, account))
            break;
        texts.push_back(AccountText(account));
    }
    return texts;
}

void AddAccountItems(MainMenu &menu, const std::vector<QString> &texts, int accountId)
{
    if (texts.empty()) {
        menu.items.push_back(Command(Translate(u"Add Account..."_s), MenuCommand::AddAccount));
        return;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int n = int(i) + 1;
        const QString text = texts.size() == 1 ? Translate(u"Make Active"_s) : texts[i];
        menu.items.push_back(Command(text, MenuCommand::MakeActive + n, n == accountId));
        menu.editAccountItems.push_back(Command(texts[i], MenuCommand::EditAccount + n));
    }
    if (texts.size() > 1)
        menu.items.push_back(Separator());
}

} // namespace

MainMenu BuildMainMenu(const AppSettings &settings, const AccountLoader &loadAccount)
{
    MainMenu menu;
    menu.editAccountTitle = Translate(u"Edit Account"_s) + u"\tCtrl+M"_s;
    AddAccountItems(menu, LoadAccountTexts(loadAccount), settings.accountId);
    if (settings.enableLocalAccount)
        menu.items.push_back(
            Command(Translate(u"Edit Local Account"_s) + u"\tCtrl+L"_s, MenuCommand::EditLocalAccount));
    if (!settings.startHidden) {
        menu.items.push_back(Separator());
        // Beyond the keyboard's Ctrl+P: a user looks for the settings in the menu.
        menu.items.push_back(Command(Translate(u"Settings"_s) + u"\tCtrl+P"_s, MenuCommand::Settings));
        menu.items.push_back(Command(Translate(u"Always on Top"_s), MenuCommand::AlwaysOnTop, settings.alwaysOnTop));
    }
    menu.items.push_back(Separator());
    menu.items.push_back(Separator());
    menu.items.push_back(Command(Translate(u"Exit"_s) + u"\tCtrl+Q"_s, MenuCommand::Exit));
    if (menu.items.front().separator)
        menu.items.erase(menu.items.begin());
    return menu;
}

int MakeActiveAccount(int command)
{
    const int n = command - MenuCommand::MakeActive;
    return n >= 1 && n <= MenuCommand::MaxAccounts ? n : 0;
}

int AccountToEdit(int command, int accountId)
{
    const int n = command - MenuCommand::EditAccount;
    if (n < 0 || n > MenuCommand::MaxAccounts)
        return -1;
    return accountId > 0 ? accountId : n;
}
