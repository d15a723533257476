#include "app/crypto.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

CCrypto &Cipher()
{
    static CCrypto *crypto = [] {
        auto *made = new CCrypto;
        made->DeriveKey(u"fuzz key"_s);
        return made;
    }();
    return *crypto;
}

} // namespace

// Reads arbitrary bytes as a stored password: as the deciphered string form, as the ciphertext
// itself, and as the text of a hex value or a binary block. What reads is written back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<QString> text = DeserializeString(bytes)) {
        if (DeserializeString(SerializeString(*text)) != *text)
            __builtin_trap();
    }

    CCrypto &cipher = Cipher();
    if (cipher.isAvailable()) {
        const QString before = u"unchanged"_s;
        QString text = before;
        if (!cipher.Decrypt(bytes, text) && text != before)
            __builtin_trap();
        QByteArray sealed;
        QString opened;
        const QString plain = QString::fromUtf8(bytes);
        if (!cipher.Encrypt(plain, sealed) || !cipher.Decrypt(sealed, opened) || opened != plain)
            __builtin_trap();
    }

    const QString hex = QString::fromLatin1(bytes);
    const QByteArray read = HexToBytes(hex);
    if (read.size() != (hex.size() + 1) / 2)
        __builtin_trap();
    if (hex.size() % 2 == 0 && QByteArray::fromHex(bytes).toHex() == bytes.toLower()
        && BytesToHex(read) != hex.toLower())
        __builtin_trap();

    // A block of each size up to the text's: the bytes and their checksum, written back the same.
    for (int blockSize = 0; blockSize <= hex.size() / 2; ++blockSize) {
        if (const std::optional<QByteArray> block = ParseProfileStruct(hex, blockSize)) {
            unsigned sum = 0;
            for (const char b : *block)
                sum += static_cast<unsigned char>(b);
            const QString written = BytesToHex(*block + char(sum & 0xFF));
            if (block->size() != blockSize || written != hex.toLower())
                __builtin_trap();
        }
    }
    return 0;
}
