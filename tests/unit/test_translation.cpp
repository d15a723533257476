/*
 * Checks the language pack reader and the global translation calls built on it. Each PackCase
 * gives raw bytes to LanguagePack::Load, and ExpectPack then compares the load result, the
 * right-to-left flag, the entry count and a list of lookups, so one table row describes one whole
 * file. The hash tests pin the lookup hash to fixed values, both over bytes and over the low byte
 * of UTF-16 units, which is why some non-ASCII keys are found and others are not. The Translation
 * fixture drives the shared pack through LoadLanguagePack, Translate, FindTranslation and
 * FreeLanguagePack, and frees it after each test so that no test sees another test's pack.
 */
#include "app/language_pack.h"
#include "app/translation.h"

#include <QFile>
#include <QResource>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// UTF-8 byte-order mark. With it, the pack is read as UTF-8 whatever its Locale says. A second
// copy right after the first spoils the first line, so Load fails.
constexpr QByteArrayView kBom = "\xEF\xBB\xBF";

// Expected result of one lookup; no translation means "not found".
struct Lookup
{
    QString text;
    // Empty means Find must return null; a value means Find must return exactly that text.
    std::optional<QString> translation;
};

// One pack file and what loading it must give; the defaults describe a successful, left-to-right
// load with no entries.
struct PackCase
{
    const char *name;
    QByteArray data;
    bool loads = true;
    bool rightToLeft = false;
    // Number of stored entries. Keys without a translation are not counted, but a repeated key or
    // a colliding hash is, as the Entries cases show.
    qsizetype size = 0;
    std::vector<Lookup> lookups;
};

QByteArray WithBom(QByteArrayView text)
{
    return kBom.toByteArray() + text.toByteArray();
}

// Lookups run only after the load checks, and a failed Load must leave no entries and no
// right-to-left flag. ASSERT_EQ on a found/not-found mismatch returns from this helper, so the
// later lookups of that case are skipped and the dereference below never sees null.
void ExpectPack(const PackCase &c)
{
    SCOPED_TRACE(c.name);
    LanguagePack pack;
    EXPECT_EQ(pack.Load(c.data), c.loads);
    EXPECT_EQ(pack.IsRightToLeft(), c.rightToLeft);
    EXPECT_EQ(pack.Size(), c.size);
    for (const Lookup &lookup : c.lookups) {
        SCOPED_TRACE(lookup.text.toStdString());
        const QString *found = pack.Find(lookup.text);
        ASSERT_EQ(found != nullptr, lookup.translation.has_value());
        if (found) {
            EXPECT_EQ(*found, *lookup.translation);
        }
    }
}

// Lengths 0 to 3 reach only the tail, 4 is one block, 8 is two blocks, and 13 is three blocks plus
// a one-byte tail. The UTF-8 and Latin-1 spellings of the same word give different values, so the
// byte overload hashes bytes, not characters.
TEST(LanguagePackHash, MatchesMurmurHash2ReferenceValues)
{
    // Reference values from an independent MurmurHash2 (seed 0) implementation.
    const struct
    {
        const char *name;
        QByteArray bytes;
        quint32 hash;
    } cases[] = {
        {"empty", "", 0x00000000u},
        {"one byte", "a", 0x92685f5eu},
        {"two bytes", "ab", 0x1aa14063u},
        {"three bytes", "abc", 0x13577c9bu},
        {"one block", "Call", 0x9f64bd78u},
        {"two blocks", "End Call", 0xd8bb1634u},
        {"block and tail", "Language Pack", 0xf0b62a41u},
        {"high bytes", "\xFF\xFE\x80", 0xa30efe85u},
        {"UTF-8 text", "N\xC3\xA3o", 0xcc2b5a89u},
        {"Latin-1 text", "N\xE3o", 0x99f5922bu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanguagePack::Hash(QByteArrayView(c.bytes)), c.hash);
    }
}

TEST(LanguagePackHash, TextIsHashedOverTheLowByteOfEachUnit)
{
    const struct
    {
        const char *name;
        QString text;
        quint32 hash;
    } cases[] = {
        {"ASCII", u"Call"_s, 0x9f64bd78u},
        {"Latin-1 letter", u"N\u00E3o"_s, 0x99f5922bu},
        // U+4E41 has the low byte 0x41, "A"; U+0143 has 0x43, "C".
        {"unit above 0xFF", u"\u4E41"_s, 0x25f31569u},
        {"unit above 0xFF in a tail", u"Call\u4E41"_s, 0x362d5fb8u},
        {"unit above 0xFF in a block", u"\u0143all"_s, 0x9f64bd78u},
        {"empty", u""_s, 0x00000000u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanguagePack::Hash(QStringView(c.text)), c.hash);
    }
}

// After trimming blanks and one optional mark, the first line must read exactly "Language Pack",
// case included. The lines after it, up to the first key, are header lines of the form key, colon,
// value; one line without a colon fails the whole file. RTL turns on only for the trimmed value 1
// under the exact key "RTL", with no blank before the colon.
TEST(LanguagePack, FirstLineAndHeader)
{
    const PackCase cases[] = {
        {"UTF-8 with CR LF",
         WithBom("Language Pack\r\nRTL: 0\r\n; utf8\r\n[Call]\r\nChamar\r\n"
                 "[End Call]\r\nTerminar chamada\r\n"),
         true,
         false,
         2,
         {{u"Call"_s, u"Chamar"_s}, {u"End Call"_s, u"Terminar chamada"_s}}},
        {"LF line ends",
         WithBom("Language Pack\nRTL: 0\n[Call]\nChamar\n[End Call]\nTerminar\n"),
         true,
         false,
         2,
         {{u"Call"_s, u"Chamar"_s}, {u"End Call"_s, u"Terminar"_s}}},
        {"no line end at the end", "Language Pack\n[Call]\nChamar", true, false, 1, {{u"Call"_s, u"Chamar"_s}}},
        {"first line trimmed", " \tLanguage Pack \r\n[Call]\nChamar\n", true, false, 1, {{u"Call"_s, u"Chamar"_s}}},
        {"no header, no entries", "Language Pack\r\n", true, false, 0, {{u"Call"_s, {}}}},
        {"wrong first line", "Language pack\n[Call]\nChamar\n", false, false, 0, {{u"Call"_s, {}}}},
        {"header first", WithBom("RTL: 0\nLanguage Pack\n[Call]\nChamar\n"), false, false, 0, {}},
        {"byte-order mark twice", WithBom(WithBom("Language Pack\n[Call]\nChamar\n")), false, false, 0, {}},
        {"empty file", "", false, false, 0, {}},
        {"header line without colon",
         "Language Pack\nRTL: 1\nLanguage Portuguese\n[Call]\nChamar\n",
         false,
         false,
         0,
         {{u"Call"_s, {}}}},
        {"right to left", "Language Pack\nRTL: 1\n[Call]\nChamar\n", true, true, 1, {}},
        {"right to left, value trimmed", "Language Pack\n  RTL:1 \t\n[Call]\nChamar\n", true, true, 1, {}},
        {"RTL other than 1", "Language Pack\nRTL: yes\n[Call]\nChamar\n", true, false, 1, {}},
        {"key compared exactly", "Language Pack\nrtl: 1\nRTL : 1\n[Call]\nChamar\n", true, false, 1, {}},
        {"other keys, comments and blank lines",
         "Language Pack\n\nLanguage: Portuguese\n; comment\n   \nAuthors: A, B\n"
         "Last-Modified-Using: editor 1.0\nAuthor-email: a@b\n[Call]\nChamar\n",
         true,
         false,
         1,
         {{u"Call"_s, u"Chamar"_s}}},
    };
    for (const PackCase &c : cases)
        ExpectPack(c);
}

// Without a mark, bytes are decoded with the code page of the Locale, a hexadecimal language id
// written with or without 0x. The case without a Locale expects the system code page to map 0x80
// to the euro sign.
TEST(LanguagePack, CodePage)
{
    const PackCase cases[] = {
        // 0x0416 is Portuguese (Brazil), code page 1252: 0xFA is "u acute", 0x80 the euro.
        {"Locale with code page 1252",
         "Language Pack\nLocale: 0416\n[Number]\nN\xFAmero \x80\n",
         true,
         false,
         1,
         {{u"Number"_s, u"N\u00FAmero \u20AC"_s}}},
        // 0x0419 is Russian, code page 1251.
        {"Locale with code page 1251",
         "Language Pack\nLocale: 0419\n[Call]\n\xC2\xFB\xE7\xEE\xE2\n",
         true,
         false,
         1,
         {{u"Call"_s, u"\u0412\u044B\u0437\u043E\u0432"_s}}},
        // 0x040D is Hebrew, code page 1255; each line's last letter is kept.
        {"Locale with code page 1255",
         "Language Pack\nLocale: 040D\nRTL: 1\n[Call]\n\xF9\xEC\xE5\xED\n",
         true,
         true,
         1,
         {{u"Call"_s, u"\u05E9\u05DC\u05D5\u05DD"_s}}},
        {"Locale with 0x prefix",
         "Language Pack\nLocale: 0x419\n[Call]\n\xC2\xFB\n",
         true,
         false,
         1,
         {{u"Call"_s, u"\u0412\u044B"_s}}},
        {"no Locale: system code page",
         "Language Pack\n[Price]\n\x80 5\n",
         true,
         false,
         1,
         {{u"Price"_s, u"\u20AC 5"_s}}},
        {"byte-order mark wins over Locale",
         WithBom("Language Pack\nLocale: 0419\n[Call]\n\xD0\x92\xD1\x8B\n"),
         true,
         false,
         1,
         {{u"Call"_s, u"\u0412\u044B"_s}}},
        {"invalid UTF-8 replaced",
         WithBom("Language Pack\n[Call]\nA\xFF\n"),
         true,
         false,
         1,
         {{u"Call"_s, u"A\uFFFD"_s}}},
    };
    for (const PackCase &c : cases)
        ExpectPack(c);
}

TEST(LanguagePack, Entries)
{
    const PackCase cases[] = {
        {"two lines joined by LF",
         "Language Pack\n[Exit]\nSair\ndo programa\n",
         true,
         false,
         1,
         {{u"Exit"_s, u"Sair\ndo programa"_s}}},
        {"key without translation, then a key",
         "Language Pack\n[Call]\n[Exit]\nSair\n",
         true,
         false,
         1,
         {{u"Call"_s, {}}, {u"Exit"_s, u"Sair"_s}}},
        {"key without translation at the end",
         "Language Pack\n[Exit]\nSair\n[Call]\n",
         true,
         false,
         1,
         {{u"Exit"_s, u"Sair"_s}, {u"Call"_s, {}}}},
        {"empty key without translation", "Language Pack\n[Call]\nChamar\n[]\r\n", true, false, 1, {{u""_s, {}}}},
        {"empty key with translation", "Language Pack\n[]\nVazio\n", true, false, 1, {{u""_s, u"Vazio"_s}}},
        {"escapes",
         "Language Pack\n[Tab]\na\\tb\n[Backslash]\nc\\\\d\n[Lines]\na\\nb\\rc\n"
         "[Other]\n\\q\\[x\\]\n",
         true,
         false,
         4,
         {{u"Tab"_s, u"a\tb"_s}, {u"Backslash"_s, u"c\\d"_s}, {u"Lines"_s, u"a\nb\rc"_s}, {u"Other"_s, u"q[x]"_s}}},
        {"escape in a key",
         "Language Pack\n[Two\\nLines]\nDuas\\nlinhas\n",
         true,
         false,
         1,
         {{u"Two\nLines"_s, u"Duas\nlinhas"_s}}},
        {"backslash at the end of a line dropped",
         "Language Pack\n[Call]\nChamar\\\r\n",
         true,
         false,
         1,
         {{u"Call"_s, u"Chamar"_s}}},
        {"comments and blank lines skipped",
         "Language Pack\n[Call]\n; comment\n\n \t \r\nCha\n;\nmar\n",
         true,
         false,
         1,
         {{u"Call"_s, u"Cha\nmar"_s}}},
        {"comment only in the first column",
         "Language Pack\n[Call]\n ;kept\n",
         true,
         false,
         1,
         {{u"Call"_s, u" ;kept"_s}}},
        {"indented key is no key",
         "Language Pack\n  [Call]\nChamar\n[Exit]\nSair\n",
         true,
         false,
         1,
         {{u"Call"_s, {}}, {u"Exit"_s, u"Sair"_s}}},
        {"text not in the pack",
         "Language Pack\n[Call]\nChamar\n",
         true,
         false,
         1,
         {{u"Call "_s, {}}, {u"call"_s, {}}}},
        // Hashed over the low byte of each unit: only the 8-bit key matches "Cafe" with an acute.
        {"non-ASCII key in UTF-8",
         WithBom("Language Pack\n[Caf\xC3\xA9]\nCaf\xC3\xA9zinho\n"),
         true,
         false,
         1,
         {{u"Caf\u00E9"_s, {}}}},
        {"non-ASCII key in code page 1252",
         "Language Pack\n[Caf\xE9]\nCaf\xE9zinho\n",
         true,
         false,
         1,
         {{u"Caf\u00E9"_s, u"Caf\u00E9zinho"_s}}},
        // "IynkhJ" and "GAToVG" have the same hash: the first key in the file wins for both.
        {"hash collision",
         "Language Pack\n[IynkhJ]\nfirst\n[Call]\nChamar\n[GAToVG]\nsecond\n",
         true,
         false,
         3,
         {{u"IynkhJ"_s, u"first"_s}, {u"GAToVG"_s, u"first"_s}, {u"Call"_s, u"Chamar"_s}}},
        {"hash collision, other order",
         "Language Pack\n[GAToVG]\nsecond\n[IynkhJ]\nfirst\n",
         true,
         false,
         2,
         {{u"IynkhJ"_s, u"second"_s}, {u"GAToVG"_s, u"second"_s}}},
        {"same key twice",
         "Language Pack\n[Call]\nChamar\n[Call]\nLigar\n",
         true,
         false,
         2,
         {{u"Call"_s, u"Chamar"_s}}},
    };
    for (const PackCase &c : cases)
        ExpectPack(c);
}

// The reader takes at most 4095 bytes per line, so 5000 bytes become two lines, 4095 + 905 = 5000,
// joined by LF like any multi-line translation.
TEST(LanguagePack, LongLinesAreSplitAt4095Bytes)
{
    const QByteArray text(5000, 'a');
    LanguagePack pack;
    ASSERT_TRUE(pack.Load("Language Pack\n[Long]\n" + text + "\n"));
    const QString *found = pack.Find(u"Long");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, QString(4095, u'a') + u'\n' + QString(905, u'a'));
}

// Five hundred CR LF entries check that every key stays reachable as the table grows.
TEST(LanguagePack, FindsEveryKeyOfALargePack)
{
    QByteArray data = "Language Pack\r\n";
    for (int i = 0; i < 500; ++i)
        data += "[Key " + QByteArray::number(i) + "]\r\nValue " + QByteArray::number(i) + "\r\n";
    LanguagePack pack;
    ASSERT_TRUE(pack.Load(data));
    ASSERT_EQ(pack.Size(), 500);
    for (int i = 0; i < 500; ++i) {
        const QString *found = pack.Find(u"Key "_s + QString::number(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, u"Value "_s + QString::number(i));
    }
}

// A failed Load drops the earlier pack, right-to-left flag included, instead of keeping it.
TEST(LanguagePack, LoadReplacesThePreviousPack)
{
    LanguagePack pack;
    ASSERT_TRUE(pack.Load("Language Pack\nRTL: 1\n[Call]\nChamar\n"));
    EXPECT_FALSE(pack.Load("Not a pack\n[Exit]\nSair\n"));
    EXPECT_TRUE(pack.IsEmpty());
    EXPECT_FALSE(pack.IsRightToLeft());
    EXPECT_EQ(pack.Find(u"Call"), nullptr);
}

// The pack behind Translate is shared process state; freeing it after each test keeps one test's
// pack out of the next.
class Translation : public ::testing::Test
{
protected:
    void TearDown() override { FreeLanguagePack(); }
};

TEST_F(Translation, EmbeddedPackIsReachableAndComplete)
{
    // The file is read into a local LanguagePack, apart from the shared one, to check its mark and
    // contents directly.
    ASSERT_TRUE(QFile::exists(u":/language/pt_BR.lng"_s));
    const QByteArray data = QResource(u":/language/pt_BR.lng"_s).uncompressedData();
    ASSERT_TRUE(data.startsWith(kBom));
    LanguagePack pack;
    ASSERT_TRUE(pack.Load(data));
    // 213 keys; the last, the empty text, has no translation.
    EXPECT_EQ(pack.Size(), 212);
    EXPECT_FALSE(pack.IsRightToLeft());
    EXPECT_EQ(pack.Find(u""), nullptr);
}

// Translate returns the text itself when there is no entry. The empty text comes back empty
// because the pack holds no translation for it.
TEST_F(Translation, EmbeddedPackTranslates)
{
    ASSERT_TRUE(LoadLanguagePack());
    EXPECT_FALSE(IsRightToLeft());
    const struct
    {
        QString english;
        QString portuguese;
    } cases[] = {
        {u"Call"_s, u"Chamar"_s},
        {u"End Call"_s, u"Terminar chamada"_s},
        {u"Contacts"_s, u"Contatos"_s},
        {u"Phone"_s, u"Teclado"_s},
        {u"Logs"_s, u"Chamadas"_s},
        {u"Incoming Call"_s, u"Chamada entrante"_s},
        {u"Answer"_s, u"Atender"_s},
        {u"Decline"_s, u"Recusar"_s},
        {u"Connected"_s, u"Conectado"_s},
        {u"Call Ended"_s, u"Chamada encerrada"_s},
        {u"Hold"_s, u"Espera"_s},
        {u"Transfer"_s, u"Transferir"_s},
        {u"On the phone"_s, u"Ao telefone"_s},
        {u"Settings"_s, u"Configura\u00E7\u00F5es"_s},
        {u"User ID"_s, u"ID do usu\u00E1rio"_s},
        {u""_s, u""_s},
        {u"Not in the pack"_s, u"Not in the pack"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.english.toStdString());
        EXPECT_EQ(Translate(c.english), c.portuguese);
    }
}

TEST_F(Translation, UntranslatedTextComesBackAsTheSameObject)
{
    // Built at run time so that its data lives on the heap, not in a literal.
    const QString missing = u"Not in the pack "_s + QString::number(42);
    const QString empty = QString(missing).remove(0, missing.size());
    const struct
    {
        const char *name;
        bool loaded;
        QString text;
    } cases[] = {
        {"text not in the pack", true, missing},
        {"empty text", true, empty},
        {"no pack loaded", false, missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loaded) {
            ASSERT_TRUE(LoadLanguagePack());
        } else {
            FreeLanguagePack();
        }
        const QString result = Translate(c.text);
        // Equal data pointers show that Translate handed back the caller's string and not a new
        // copy of its text.
        EXPECT_EQ(result.constData(), c.text.constData());
        EXPECT_EQ(FindTranslation(c.text), nullptr);
    }
    ASSERT_TRUE(LoadLanguagePack());
    // A null input stays null and is not turned into an empty string.
    EXPECT_TRUE(Translate(QString()).isNull());
}

// FreeLanguagePack sends lookups back to the English text and clears right-to-left, and a later
// load works as before.
TEST_F(Translation, FreeReturnsToEnglish)
{
    ASSERT_TRUE(LoadLanguagePack());
    ASSERT_EQ(Translate(u"Call"_s), u"Chamar"_s);
    FreeLanguagePack();
    EXPECT_EQ(Translate(u"Call"_s), u"Call"_s);
    EXPECT_FALSE(IsRightToLeft());
    ASSERT_TRUE(LoadLanguagePack());
    EXPECT_EQ(Translate(u"Call"_s), u"Chamar"_s);
}

} // namespace
