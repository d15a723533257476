#include "app/shortcuts.h"

#include "app/ini_file.h"
#include "app/settings_store.h"

#include <QTemporaryDir>

#include "tests/unit/qt_printers.h"
#include "tests/unit/temp_settings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>

using namespace Qt::StringLiterals;

void PrintTo(const Shortcut &shortcut, std::ostream *os)
{
    *os << '{' << shortcut.label.toStdString() << " | " << shortcut.number.toStdString() << " | "
        << shortcut.type.toStdString() << '}';
}

namespace {

QByteArray Utf16File(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

IniFile IniOf(const QString &text)
{
    IniFile ini;
    ini.parse(Utf16File(QString(text).replace(u"\n"_s, u"\r\n"_s)));
    return ini;
}

// ---- Types ---------------------------------------------------------------------------------------

TEST(ShortcutTypes, NamesAndTextsInTheEditorsOrder)
{
    struct Case
    {
        ShortcutType type;
        QString name;
        QString text;
    };
    const Case cases[] = {
        {ShortcutType::Call, u"call"_s, u"Call"_s},
        {ShortcutType::Video, u"video"_s, u"Video Call"_s},
        {ShortcutType::Message, u"message"_s, u"Message"_s},
        {ShortcutType::Dtmf, u"dtmf"_s, u"DTMF"_s},
        {ShortcutType::Transfer, u"transfer"_s, u"Call Transfer"_s},
        {ShortcutType::Conference, u"conference"_s, u"Conference"_s},
        {ShortcutType::RunBatch, u"runBatch"_s, u"Run Batch"_s},
        {ShortcutType::CallUrl, u"callURL"_s, u"Call URL"_s},
        {ShortcutType::PopUrl, u"popURL"_s, u"Pop URL"_s},
    };
    ASSERT_EQ(std::size(cases), static_cast<size_t>(kShortcutTypeCount));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &row = cases[i];
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(static_cast<size_t>(row.type), i);
        EXPECT_EQ(ShortcutTypeName(row.type), row.name);
        EXPECT_EQ(ShortcutTypeText(row.type), row.text);
        EXPECT_EQ(ShortcutTypeFromName(row.name), row.type);
    }
}

TEST(ShortcutTypes, NamesCompareWithTheirCase)
{
    for (const QString &name : {u"Call"_s, u"CALL"_s, u"popurl"_s, u"runbatch"_s, u""_s, u"0"_s, u" call"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(ShortcutTypeFromName(name));
    }
}

// ---- One stored value ----------------------------------------------------------------------------

TEST(ParseShortcut, SplitsAtTheFirstThreeSemicolons)
{
    struct Case
    {
        const char *name;
        QString stored;
        Shortcut expected;
    };
    const Case cases[] = {
        {"all three fields", u"Sales;200;video"_s, {u"Sales"_s, u"200"_s, u"video"_s}},
        {"old digit 0", u"Sales;200;0"_s, {u"Sales"_s, u"200"_s, u"call"_s}},
        {"old digit 1", u"Sales;200;1"_s, {u"Sales"_s, u"200"_s, u"video"_s}},
        {"old digit 2", u"Sales;200;2"_s, {u"Sales"_s, u"200"_s, u"message"_s}},
        {"old digit 3", u"Sales;200;3"_s, {u"Sales"_s, u"200"_s, u"dtmf"_s}},
        {"old digit 4", u"Sales;200;4"_s, {u"Sales"_s, u"200"_s, u"transfer"_s}},
        {"no old digit 5", u"Sales;200;5"_s, {u"Sales"_s, u"200"_s, u"5"_s}},
        {"two digits are no old type", u"Sales;200;00"_s, {u"Sales"_s, u"200"_s, u"00"_s}},
        {"no type field: dtmf, no number", u"Sales;200"_s, {u"Sales"_s, QString(), u"dtmf"_s}},
        {"nothing after the first", u"Sales;"_s, {u"Sales"_s, QString(), u"dtmf"_s}},
        {"no semicolon: nothing at all", u"Sales"_s, {QString(), QString(), u"dtmf"_s}},
        {"empty", QString(), {QString(), QString(), u"dtmf"_s}},
        {"empty type", u"Sales;200;"_s, {u"Sales"_s, u"200"_s, QString()}},
        {"text after a third is ignored", u"Sales;200;video;x"_s, {u"Sales"_s, u"200"_s, u"video"_s}},
        {"a label's semicolon splits it", u"A;B;200;call"_s, {u"A"_s, u"B"_s, u"200"_s}},
        {"empty fields", u";;"_s, {QString(), QString(), QString()}},
        {"empty number", u"Sales;;conference"_s, {u"Sales"_s, QString(), u"conference"_s}},
        {"type kept with its case", u"Sales;200;Call"_s, {u"Sales"_s, u"200"_s, u"Call"_s}},
        {"blanks kept", u" a ; 1 ;call"_s, {u" a "_s, u" 1 "_s, u"call"_s}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseShortcut(row.stored), row.expected);
    }
}

TEST(ParseShortcut, StoredFormJoinsTheThreeFields)
{
    EXPECT_EQ(StoredShortcut({u"Sales"_s, u"200"_s, u"call"_s}), u"Sales;200;call"_s);
    EXPECT_EQ(StoredShortcut({QString(), QString(), QString()}), u";;"_s);
    // A loaded old digit goes back as its name.
    EXPECT_EQ(StoredShortcut(ParseShortcut(u"Sales;200;0")), u"Sales;200;call"_s);
}

TEST(ParseShortcut, OnlyFieldsWithoutASemicolonReadBackAsWritten)
{
    const QString fields[] = {u"Sales"_s, u""_s, u"sip:200@host:5060"_s, u"a,b=c"_s, u"A;B"_s, u";"_s, u"tel:1;x=y"_s};
    for (const QString &field : fields) {
        SCOPED_TRACE(field.toStdString());
        const Shortcut asLabel{field, u"200"_s, u"call"_s};
        const Shortcut asNumber{u"Sales"_s, field, u"call"_s};
        const bool fits = FitsStoredShortcut(field);
        EXPECT_EQ(fits, !field.contains(u';'));
        EXPECT_EQ(ParseShortcut(StoredShortcut(asLabel)) == asLabel, fits);
        EXPECT_EQ(ParseShortcut(StoredShortcut(asNumber)) == asNumber, fits);
    }
}

// ---- The section ---------------------------------------------------------------------------------

TEST(ReadShortcuts, KeysFromZeroUpToTheFirstGapAndNoMoreThanTwelve)
{
    QString thirteen = u"[Shortcuts]\n"_s;
    for (int i = 0; i <= 12; ++i)
        thirteen += u"%1=L%1;%1;call\n"_s.arg(i);
    struct Case
    {
        const char *name;
        QString text;
        QStringList labels;
    };
    const Case cases[] = {
        {"no section", u"[Settings]\nx=1\n"_s, {}},
        {"a gap ends the list", u"[Shortcuts]\n0=A;1;call\n1=B;2;call\n3=D;4;call\n"_s, {u"A"_s, u"B"_s}},
        {"an empty value ends the list", u"[Shortcuts]\n0=A;1;call\n1=\n2=C;3;call\n"_s, {u"A"_s}},
        {"no key 0: nothing", u"[Shortcuts]\n1=B;2;call\n"_s, {}},
        {"key 12 is never read",
         thirteen,
         {u"L0"_s, u"L1"_s, u"L2"_s, u"L3"_s, u"L4"_s, u"L5"_s, u"L6"_s, u"L7"_s, u"L8"_s, u"L9"_s, u"L10"_s,
          u"L11"_s}},
        {"keys in any order and case of section", u"[shortcuts]\n1=B;2;call\n0=A;1;call\n"_s, {u"A"_s, u"B"_s}},
        {"a value without fields is an entry", u"[Shortcuts]\n0=Sales\n1=B;2;call\n"_s, {QString(), u"B"_s}},
        {"keys with leading zeros are other keys", u"[Shortcuts]\n00=A;1;call\n"_s, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QStringList labels;
        for (const Shortcut &shortcut : ReadShortcuts(IniOf(row.text)))
            labels << shortcut.label;
        EXPECT_EQ(labels, row.labels);
    }
}

TEST(ReadShortcuts, ALongValueIsCutTo255Characters)
{
    const QString number(300, u'9');
    const ShortcutList list = ReadShortcuts(IniOf(u"[Shortcuts]\n0=Sales;"_s + number + u";call\n"_s));
    ASSERT_EQ(list.size(), 1u);
    // The cut falls inside the number: the second ";" and the type are gone.
    EXPECT_EQ(list[0], (Shortcut{u"Sales"_s, QString(), u"dtmf"_s}));

    const QString label(249, u'x');
    const ShortcutList cut = ReadShortcuts(IniOf(u"[Shortcuts]\n0="_s + label + u";200;video\n"_s));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], (Shortcut{label, u"200"_s, u"v"_s}));
}

TEST(WriteShortcuts, ReplacesTheSectionAndReadsBack)
{
    IniFile ini = IniOf(u"[Settings]\nx=1\n[Shortcuts]\n0=Old;1;call\n1=Old;2;call\n2=Old;3;call\n"_s);
    const ShortcutList list = {
        {u"Sales"_s, u"200"_s, u"call"_s},
        {u"Support & more"_s, u"sip:300@example.test"_s, u"video"_s},
        {u"Pop"_s, u"https://example.test/?n={number}"_s, u"popURL"_s},
    };
    WriteShortcuts(ini, {list[0]});
    WriteShortcuts(ini, list);
    EXPECT_EQ(ini.keys(u"Shortcuts"), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    EXPECT_EQ(ini.value(u"Shortcuts", u"1"), u"Support & more;sip:300@example.test;video"_s);
    EXPECT_EQ(ini.value(u"Settings", u"x"), u"1"_s);

    IniFile reread;
    reread.parse(ini.toBytes());
    EXPECT_EQ(ReadShortcuts(reread), list);

    WriteShortcuts(ini, {});
    EXPECT_FALSE(ini.hasSection(u"Shortcuts"));
    EXPECT_TRUE(ReadShortcuts(ini).empty());
}

TEST(WriteShortcuts, ALabelWithASemicolonIsWrittenAsItIsAndComesBackSplit)
{
    IniFile ini;
    WriteShortcuts(ini, {{u"A;B"_s, u"200"_s, u"call"_s}});
    EXPECT_EQ(ini.value(u"Shortcuts", u"0"), u"A;B;200;call"_s);
    EXPECT_EQ(ReadShortcuts(ini), (ShortcutList{{u"A"_s, u"B"_s, u"200"_s}}));
}

TEST(LoadShortcuts, ThroughTheSettingsFile)
{
    QTemporaryDir dir;
    const SettingsPaths paths = PortablePaths(dir);
    ASSERT_TRUE(WriteUtf16Ini(paths.iniPath, u"[Settings]\r\n[Shortcuts]\r\n0=Sales;200;0\r\n1=Help;300;3\r\n"_s));
    AppSettings settings;
    SettingsStore store(settings);
    store.load(paths);

    // Earlier entries are dropped.
    ShortcutList list = {{u"stale"_s, u"1"_s, u"call"_s}};
    LoadShortcuts(store, list);
    EXPECT_EQ(list, (ShortcutList{{u"Sales"_s, u"200"_s, u"call"_s}, {u"Help"_s, u"300"_s, u"dtmf"_s}}));

    list.push_back({u"New"_s, u"400"_s, u"transfer"_s});
    SaveShortcuts(store, list);
    store.waitForWrites();
    IniFile file;
    ASSERT_TRUE(file.load(paths.iniPath));
    EXPECT_EQ(file.keys(u"Shortcuts"), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    EXPECT_EQ(file.value(u"Shortcuts", u"0"), u"Sales;200;call"_s);
    EXPECT_EQ(ReadShortcuts(file), list);

    SaveShortcuts(store, {});
    store.waitForWrites();
    ASSERT_TRUE(file.load(paths.iniPath));
    EXPECT_FALSE(file.hasSection(u"Shortcuts"));
}

} // namespace
