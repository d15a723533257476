#include "app/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray Utf16File(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

IniFile Parsed(const QString &text)
{
    IniFile ini;
    ini.parse(Utf16File(text));
    return ini;
}

QString Text(const IniFile &ini)
{
    const QByteArray bytes = ini.toBytes();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    return QString(reinterpret_cast<const QChar *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

TEST(IniFileTest, ReadsWithProfileRules)
{
    const IniFile ini = Parsed(u"; leading comment\r\n[Settings]\r\n  Key One = spaced value  \r\n"
                               u"quoted=\"  padded  \"\r\nsingle='x'\r\nhalf=\"open\r\nbare\r\n"
                               u"dup=first\r\ndup=second\r\n; note=not a key\r\n\r\n[ other ]\r\nk=v\r\n"_s);
    struct Case
    {
        const char *name;
        QString section;
        QString key;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"trimmed key and value", u"Settings"_s, u"key one"_s, u"spaced value"_s},
        {"section name without case", u"SETTINGS"_s, u"KEY ONE"_s, u"spaced value"_s},
        {"double quotes removed", u"Settings"_s, u"quoted"_s, u"  padded  "_s},
        {"single quotes removed", u"Settings"_s, u"single"_s, u"x"_s},
        {"unmatched quote kept", u"Settings"_s, u"half"_s, u"\"open"_s},
        {"name without equals is an empty key", u"Settings"_s, u"bare"_s, u""_s},
        {"first of two equal keys", u"Settings"_s, u"dup"_s, u"first"_s},
        {"comment is no key", u"Settings"_s, u"; note"_s, std::nullopt},
        {"section name trimmed", u"Other"_s, u"k"_s, u"v"_s},
        {"missing key", u"Settings"_s, u"nothing"_s, std::nullopt},
        {"missing section", u"Nowhere"_s, u"k"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ini.value(c.section, c.key), c.expected);
    }
    EXPECT_EQ(ini.keys(u"settings"),
              (QStringList{u"Key One"_s, u"quoted"_s, u"single"_s, u"half"_s, u"bare"_s, u"dup"_s, u"dup"_s}));
}

TEST(IniFileTest, ValuesAreCutToTheReadBuffer)
{
    const QString longValue(2000, u'a');
    IniFile ini;
    ini.writeString(u"S", u"k", longValue);
    EXPECT_EQ(ini.readString(u"S", u"k").size(), 255);
    EXPECT_EQ(ini.readString(u"S", u"k", {}, 1040).size(), 1040);
    EXPECT_EQ(ini.readString(u"S", u"missing", u"fallback"_s), u"fallback"_s);
}

TEST(IniFileTest, WritesReplaceInPlaceAndAppend)
{
    IniFile ini = Parsed(u"[A]\r\nx=1\r\n; keep me\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"_s);
    ini.writeString(u"a", u"X", u"10");  // replaced in place, the stored name kept
    ini.writeString(u"A", u"new", u"n"); // appended after the last key, before the blank line
    ini.writeString(u"C", u"c", u"4");   // new section at the end
    EXPECT_EQ(Text(ini), u"[A]\r\nx=10\r\n; keep me\r\ny=2\r\nnew=n\r\n\r\n[B]\r\nz=3\r\n[C]\r\nc=4\r\n"_s);
}

TEST(IniFileTest, DeletesKeysAndSections)
{
    IniFile ini = Parsed(u"[A]\r\nx=1\r\nx=2\r\ny=3\r\n[B]\r\nz=3\r\n"_s);
    ini.deleteKey(u"a", u"X");
    EXPECT_EQ(ini.value(u"A", u"x"), u"2"_s) << "the next key of that name comes forward";
    ini.deleteSection(u"b");
    EXPECT_FALSE(ini.hasSection(u"B"));
    ini.deleteKey(u"A", u"x");
    ini.deleteKey(u"A", u"y");
    EXPECT_TRUE(ini.hasSection(u"A"));
    EXPECT_FALSE(ini.sectionHasKeys(u"A"));
    EXPECT_EQ(Text(ini), u"[A]\r\n"_s);
}

TEST(IniFileTest, ALineBreakInAValueCannotStartALine)
{
    IniFile ini;
    ini.writeString(u"Settings", u"lastCallNumber", u"123\r\n[Account1]\r\npassword=x");
    IniFile reread;
    reread.parse(ini.toBytes());
    EXPECT_FALSE(reread.hasSection(u"Account1"));
    EXPECT_EQ(reread.value(u"Settings", u"lastCallNumber"), u"123  [Account1]  password=x"_s);
}

TEST(IniFileTest, DecodesEachStoredForm)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        IniFile::Encoding encoding;
        QString value;
    };
    const Case cases[] = {
        {"UTF-16LE with byte-order mark", Utf16File(u"[S]\r\nk=\u00e9\u20ac\u4e2d"_s), IniFile::Encoding::Utf16,
         u"\u00e9\u20ac\u4e2d"_s},
        {"Windows-1252 from a Windows machine", QByteArray("[S]\r\nk=caf\xe9 \x80 \x93q\x94\r\n"),
         IniFile::Encoding::Ansi, u"caf\u00e9 \u20ac \u201cq\u201d"_s},
        {"undefined 1252 byte kept as its control", QByteArray("[S]\nk=a\x81z"), IniFile::Encoding::Ansi,
         u"a\u0081z"_s},
        {"UTF-8 with byte-order mark", QByteArray("\xEF\xBB\xBF[S]\nk=caf\xC3\xA9"), IniFile::Encoding::Utf8,
         u"caf\u00e9"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini;
        ini.parse(c.bytes);
        EXPECT_EQ(ini.encoding(), c.encoding);
        EXPECT_EQ(ini.value(u"S", u"k"), c.value);
        EXPECT_EQ(ini.isDirty(), c.encoding != IniFile::Encoding::Utf16) << "8-bit files are rewritten";
        IniFile reread;
        reread.parse(ini.toBytes());
        EXPECT_EQ(reread.value(u"S", u"k"), c.value);
    }
}

TEST(IniFileTest, KeepsLinesItDoesNotUnderstand)
{
    const QString text = u"stray line before sections\r\n[S]\r\n;comment\r\nk=v\r\n   \r\n"_s;
    EXPECT_EQ(Text(Parsed(text)), text);
}

// A save that fails at any step leaves the old file whole, and no temporary file behind.
TEST(IniFileTest, SaveFailingAtEachStepKeepsTheOldFile)
{
    using AtomicFile::Step;
    const Step steps[] = {Step::CreateTemp, Step::Write, Step::SyncFile, Step::CloseFile, Step::Rename};
    for (const Step failing : steps) {
        SCOPED_TRACE(static_cast<int>(failing));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"halcyra.ini"_s);
        IniFile ini;
        ini.writeString(u"Settings", u"k", u"old");
        ASSERT_TRUE(ini.save(path));
        const QByteArray before = ini.toBytes();

        ini.writeString(u"Settings", u"k", QString(5000, u'n'));
        EXPECT_FALSE(ini.save(path, [failing](Step step) { return step != failing; }));
        EXPECT_TRUE(ini.isDirty()) << "the change is still to be written";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"halcyra.ini"_s});

        EXPECT_TRUE(ini.save(path)) << "the next save succeeds";
        IniFile reread;
        reread.load(path);
        EXPECT_EQ(reread.readString(u"Settings", u"k", {}, 10000).size(), 5000);
    }
}

TEST(IniFileTest, AFailedFolderSyncStillLeavesTheNewFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"halcyra.ini"_s);
    IniFile ini;
    ini.writeString(u"Settings", u"k", u"new");
    EXPECT_TRUE(ini.save(path, [](AtomicFile::Step step) { return step != AtomicFile::Step::SyncFolder; }));
    IniFile reread;
    reread.load(path);
    EXPECT_EQ(reread.value(u"Settings", u"k"), u"new"_s);
}

TEST(IniFileTest, SaveFollowsALinkAndKeepsPermissions)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(u"real.ini"_s);
    const QString link = dir.filePath(u"halcyra.ini"_s);
    IniFile ini;
    ini.writeString(u"S", u"k", u"1");
    ASSERT_TRUE(ini.save(real));
    QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ASSERT_TRUE(QFile::link(real, link));

    ini.writeString(u"S", u"k", u"2");
    ASSERT_TRUE(ini.save(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    IniFile reread;
    reread.load(real);
    EXPECT_EQ(reread.value(u"S", u"k"), u"2"_s);
    EXPECT_EQ(QFile::permissions(real) & QFileDevice::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

TEST(IniFileTest, ANewFileIsPrivateToItsOwner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"halcyra.ini"_s);
    IniFile ini;
    ini.writeString(u"S", u"k", u"1");
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(QFile::permissions(path) & QFileDevice::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace
