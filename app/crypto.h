#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The account password cipher: RC2-CBC keyed the way the Windows CryptoAPI base provider derives
// an RC2 key from the MD5 of a text, so that files move between Windows and here both ways.
class CCrypto
{
public:
    CCrypto();
    ~CCrypto();
    CCrypto(const CCrypto &) = delete;
    CCrypto &operator=(const CCrypto &) = delete;

    // False when the cipher is not available (no RC2 in this OpenSSL).
    bool isAvailable() const { return m_available; }
    bool DeriveKey(const QString &text);
    // Serialises the text and enciphers it.
    bool Encrypt(const QString &text, QByteArray &bytes);
    // Deciphers and parses the serialised text; text is unchanged on failure.
    bool Decrypt(const QByteArray &bytes, QString &text);

private:
    bool m_available = false;
    bool m_hasKey = false;
    QByteArray m_key;
};

// Each byte as two lowercase hexadecimal digits.
QString BytesToHex(const QByteArray &bytes);
// Each pair of characters as one byte; a single character left at the end is read alone.
QByteArray HexToBytes(const QString &text);

// The serialised string form: 0xFF, 0xFFFE, the length in characters (1, 3 or 7 bytes), and
// the characters in UTF-16LE.
QByteArray SerializeString(const QString &text);
// Reads the form above, or the older one without the 0xFFFE marker whose length counts bytes of
// 8-bit text. The bytes must hold exactly one string.
std::optional<QString> DeserializeString(const QByteArray &bytes);

// The binary-block form of the Windows profile functions: the bytes as hexadecimal digits
// followed by a checksum byte (the sum of the bytes). nullopt when the text is not such a block
// of the given size.
std::optional<QByteArray> ParseProfileStruct(const QString &text, int size);
