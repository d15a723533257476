#include "app/settings_store.h"

#include <cstdio>

int main()
{
    settingsStore().setPasswordNotStoredHandler(
        [] { std::fputs("Halcyra: the password cipher is not available; passwords are not stored.\n", stderr); });
    LoadSettings();
    const bool saved = SaveSettings();
    std::printf("Halcyra %s: settings %s %s\n", HALCYRA_VERSION_TEXT, saved ? "saved to" : "could not be saved to",
                qPrintable(appSettings().iniPath));
    return saved ? 0 : 1;
}
