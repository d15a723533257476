#include "app/crypto.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kKeyText = u"Hq2vLs8N"_s;

// Cipher texts computed independently, with an RC2 written from its published definition
// (checked against its published test vectors), keyed as the Windows base provider does.
TEST(CCryptoTest, MatchesTheWindowsKeyDerivation)
{
    struct Case
    {
        const char *name;
        QString password;
        const char *cipherHex;
    };
    const Case cases[] = {
        {"ascii", u"secret"_s, "e1fdb27ec30092ce40dcf936b59fc839c6e1f1fef41e9b01"},
        {"non-ascii", u"p\u00e4ssw\u00f6rd \u20ac"_s,
         "90a0884939feabd698745f9d3d5ad66a0e917c952a48a2cd291717ef0aed1a03"},
        {"empty", QString(), "df7730f29bf9e36a"},
    };
    CCrypto crypto;
    ASSERT_TRUE(crypto.isAvailable());
    ASSERT_TRUE(crypto.DeriveKey(kKeyText));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray cipher;
        ASSERT_TRUE(crypto.Encrypt(c.password, cipher));
        EXPECT_EQ(BytesToHex(cipher), QString::fromLatin1(c.cipherHex));
        QString plain = u"unchanged"_s;
        ASSERT_TRUE(crypto.Decrypt(HexToBytes(QString::fromLatin1(c.cipherHex)), plain));
        EXPECT_EQ(plain, c.password);
    }
}

TEST(CCryptoTest, RoundTripsLongPasswords)
{
    CCrypto crypto;
    ASSERT_TRUE(crypto.DeriveKey(kKeyText));
    for (const int length : {254, 255, 1040, 70000}) {
        SCOPED_TRACE(length);
        const QString password(length, u'\u00fc');
        QByteArray cipher;
        ASSERT_TRUE(crypto.Encrypt(password, cipher));
        QString plain;
        ASSERT_TRUE(crypto.Decrypt(cipher, plain));
        EXPECT_EQ(plain, password);
    }
}

TEST(CCryptoTest, FailuresLeaveTheTextAlone)
{
    CCrypto crypto;
    QString text = u"kept"_s;
    QByteArray cipher;
    EXPECT_FALSE(crypto.Encrypt(u"x"_s, cipher)) << "no key yet";
    EXPECT_FALSE(crypto.Decrypt(QByteArray(8, 'x'), text)) << "no key yet";
    ASSERT_TRUE(crypto.DeriveKey(kKeyText));
    ASSERT_TRUE(crypto.Encrypt(u"secret"_s, cipher));

    CCrypto otherKey;
    ASSERT_TRUE(otherKey.DeriveKey(u"another key"_s));
    EXPECT_FALSE(otherKey.Decrypt(cipher, text));
    for (const QByteArray &bytes : {cipher.left(5), cipher.left(8), QByteArray(), QByteArray("not hex at all")}) {
        SCOPED_TRACE(bytes.toHex().constData());
        EXPECT_FALSE(crypto.Decrypt(bytes, text));
    }
    EXPECT_EQ(text, u"kept"_s);
}

TEST(SerializedStringTest, UsesTheThreeLengthWidths)
{
    struct Case
    {
        int length;
        QByteArray header;
    };
    const Case cases[] = {
        {0, QByteArray("\xFF\xFE\xFF\x00", 4)},
        {254, QByteArray("\xFF\xFE\xFF\xFE", 4)},
        {255, QByteArray("\xFF\xFE\xFF\xFF\xFF\x00", 6)},
        {0xFFFD, QByteArray("\xFF\xFE\xFF\xFF\xFD\xFF", 6)},
        {0xFFFE, QByteArray("\xFF\xFE\xFF\xFF\xFF\xFF\xFE\xFF\x00\x00", 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const QString text(c.length, u'a');
        const QByteArray bytes = SerializeString(text);
        EXPECT_EQ(bytes.left(c.header.size()), c.header);
        EXPECT_EQ(bytes.size(), c.header.size() + 2 * c.length);
        EXPECT_EQ(DeserializeString(bytes), text);
    }
}

TEST(SerializedStringTest, ReadsTheOlderByteForm)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"short 8-bit text", QByteArray("\x04pass"), u"pass"_s},
        {"windows-1252 bytes", QByteArray("\x03\xe9\x80x"), u"\u00e9\u20acx"_s},
        {"16-bit length", QByteArray("\xFF\x02\x00hi", 5), u"hi"_s},
        {"32-bit length", QByteArray("\xFF\xFF\xFF\x01\x00\x00\x00z", 8), u"z"_s},
        {"UTF-16 form", QByteArray("\xFF\xFE\xFF\x01\xe4\x00", 6), u"\u00e4"_s},
        {"length beyond the data", QByteArray("\x09short"), std::nullopt},
        {"bytes left over", QByteArray("\x02hi!"), std::nullopt},
        {"marker twice", QByteArray("\xFF\xFE\xFF\xFF\xFE\xFF\x00", 7), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeserializeString(c.bytes), c.text);
    }
}

TEST(HexTest, ConvertsBothWays)
{
    EXPECT_EQ(BytesToHex(QByteArray("\x00\x0f\xa0\xff", 4)), u"000fa0ff"_s);
    struct Case
    {
        const char *name;
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"lower and upper case", u"0fA0ff"_s, QByteArray("\x0f\xa0\xff")},
        {"single digit left at the end", u"abc"_s, QByteArray("\xab\x0c")},
        {"non-hex pair reads as zero", u"zz41"_s,
         QByteArray("\x00"
                    "A",
                    2)},
        {"digit then junk reads the digit", u"4z"_s, QByteArray("\x04")},
        {"empty", QString(), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HexToBytes(c.text), c.bytes);
    }
}

TEST(ProfileStructTest, ChecksSizeAndChecksum)
{
    // Bytes 01 02 FF, checksum (1 + 2 + 255) & 0xFF = 0x02.
    EXPECT_EQ(ParseProfileStruct(u"0102FF02"_s, 3), QByteArray("\x01\x02\xff"));
    EXPECT_EQ(ParseProfileStruct(u"0102ff02"_s, 3), QByteArray("\x01\x02\xff"));
    EXPECT_EQ(ParseProfileStruct(u"0102FF03"_s, 3), std::nullopt) << "bad checksum";
    EXPECT_EQ(ParseProfileStruct(u"0102FF02"_s, 2), std::nullopt) << "wrong size";
    EXPECT_EQ(ParseProfileStruct(u"01G2FF02"_s, 3), std::nullopt) << "not hexadecimal";
}

} // namespace
