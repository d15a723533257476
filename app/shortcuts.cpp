#include "app/shortcuts.h"

#include "app/ini_file.h"
#include "app/settings_store.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Shortcuts"_s;

struct TypeEntry
{
    QStringView name;
    QStringView text;
};

// In ShortcutType order.
constexpr std::array<TypeEntry, kShortcutTypeCount> kTypes = {{
    {u"call", u"Call"},
    {u"video", u"Video Call"},
    {u"message", u"Message"},
    {u"dtmf", u"DTMF"},
    {u"transfer", u"Call Transfer"},
    {u"conference", u"Conference"},
    {u"runBatch", u"Run Batch"},
    {u"callURL", u"Call URL"},
    {u"popURL", u"Pop URL"},
}};

// Older files stored the first five types as their index.
constexpr int kDigitTypes = 5;

} // namespace

QString ShortcutTypeName(ShortcutType type)
{
    return kTypes[static_cast<size_t>(type)].name.toString();
}

QString ShortcutTypeText(ShortcutType type)
{
    return kTypes[static_cast<size_t>(type)].text.toString();
}

std::optional<ShortcutType> ShortcutTypeFromName(QStringView name)
{
    for (size_t i = 0; i < kTypes.size(); ++i) {
        if (kTypes[i].name == name)
            return static_cast<ShortcutType>(i);
    }
    return std::nullopt;
}

Shortcut ParseShortcut(QStringView stored)
{
    Shortcut shortcut;
    const qsizetype first = stored.indexOf(u';');
    if (first < 0)
        return shortcut;
    shortcut.label = stored.first(first).toString();
    const qsizetype second = stored.indexOf(u';', first + 1);
    if (second < 0)
        return shortcut;
    shortcut.number = stored.sliced(first + 1, second - first - 1).toString();
    const qsizetype third = stored.indexOf(u';', second + 1);
    const QStringView type = third < 0 ? stored.sliced(second + 1) : stored.sliced(second + 1, third - second - 1);
    if (type.size() == 1 && type[0] >= u'0' && type[0] < QChar(u'0' + kDigitTypes))
        shortcut.type = kTypes[static_cast<size_t>(type[0].unicode() - u'0')].name.toString();
    else
        shortcut.type = type.toString();
    return shortcut;
}

QString StoredShortcut(const Shortcut &shortcut)
{
    return shortcut.label + u';' + shortcut.number + u';' + shortcut.type;
}

bool FitsStoredShortcut(QStringView field)
{
    return !field.contains(u';');
}

ShortcutList ReadShortcuts(const IniFile &ini)
{
    ShortcutList list;
    for (int i = 0; i < kMaxShortcuts; ++i) {
        const std::optional<QString> value = ini.value(kSection, QString::number(i), IniFile::kValueLimit);
        // The list ends at the first gap; later keys are never read.
        if (!value || value->isEmpty())
            break;
        list.push_back(ParseShortcut(*value));
    }
    return list;
}

void WriteShortcuts(IniFile &ini, const ShortcutList &list)
{
    ini.deleteSection(kSection);
    for (size_t i = 0; i < list.size(); ++i)
        ini.writeString(kSection, QString::number(i), StoredShortcut(list[i]));
}

ShortcutList &Shortcuts()
{
    static ShortcutList list;
    return list;
}

void LoadShortcuts(SettingsStore &store, ShortcutList &list)
{
    list = ReadShortcuts(store.ini());
}

void SaveShortcuts(SettingsStore &store, const ShortcutList &list)
{
    WriteShortcuts(store.ini(), list);
    store.flushInBackground();
}
