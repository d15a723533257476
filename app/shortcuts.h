#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

class IniFile;
class SettingsStore;

// The actions a shortcut button can run, in the order the editor lists them.
enum class ShortcutType {
    Call,       // audio call to the number
    Video,      // video call to the number
    Message,    // message tab for the number
    Dtmf,       // the number as DTMF digits
    Transfer,   // blind transfer of the current call to the number
    Conference, // calls the number into the current call's conference
    RunBatch,   // the number as a command line
    CallUrl,    // requests the URL made from the number
    PopUrl,     // opens the URL made from the number in the browser
};
inline constexpr int kShortcutTypeCount = 9;

// The name a type is stored with ("call", "video", ... "popURL").
QString ShortcutTypeName(ShortcutType type);
// The text the editor lists a type with; not translated.
QString ShortcutTypeText(ShortcutType type);
// The type of a stored name; names compare with their case, so "Call" is no type.
std::optional<ShortcutType> ShortcutTypeFromName(QStringView name);

// One button of the Phone page's shortcut area: its caption, the argument of its action (a
// number or address, DTMF digits, a command line or a URL with placeholders) and the name of
// the action's type. The type may be a name that is no type; its button then does nothing.
struct Shortcut
{
    QString label;
    QString number;
    QString type = QStringLiteral("dtmf");

    bool operator==(const Shortcut &) const = default;
};

// The shortcuts in button order: entry i is button i.
using ShortcutList = std::vector<Shortcut>;

// The list holds at most this many entries: the file's keys "0" to "11" and the editor's rows.
inline constexpr int kMaxShortcuts = 12;

// The [Shortcuts] section of the settings file: key "<i>" holds "label;number;type" of entry i,
// without escaping. A ";" inside the label or the number therefore splits the value at the next
// read; the editor refuses such text.

// One stored value: the text before the first ";" is the label, the text up to the second the
// number, the text up to a third ";" (or the end) the type; what is missing stays empty, and
// the type stays "dtmf" unless the value has a second ";". Older files store the types "call"
// to "transfer" as the digits "0" to "4".
Shortcut ParseShortcut(QStringView stored);
// The stored value of an entry.
QString StoredShortcut(const Shortcut &shortcut);
// True when a label or number reads back as it was written: it holds no ";".
bool FitsStoredShortcut(QStringView field);

// Reads keys "0" to "11" of [Shortcuts] in order and stops at the first missing or empty key;
// a value is cut to the file's read limit of 255 characters.
ShortcutList ReadShortcuts(const IniFile &ini);
// Replaces [Shortcuts] with the list; an empty list leaves no section.
void WriteShortcuts(IniFile &ini, const ShortcutList &list);

// The process's list, filled once when the main window is made and replaced by the editor.
ShortcutList &Shortcuts();
// Fills the list from the store's file; the list's earlier entries are dropped.
void LoadShortcuts(SettingsStore &store, ShortcutList &list);
// Writes the list to the store's file, without waiting for the write.
void SaveShortcuts(SettingsStore &store, const ShortcutList &list);
