#include "app/crypto.h"

#include "app/code_page.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <QtEndian>

namespace {

// The CryptoAPI base provider makes a 40-bit RC2 key: 5 bytes of the MD5 digest followed by 11
// zero bytes of salt, with an effective key length of 40 bits.
constexpr int kKeyBytes = 16;
constexpr int kEffectiveKeyBits = 40;
constexpr int kDigestBytesUsed = 5;

// RC2 lives in OpenSSL's legacy provider. A library context of our own keeps the legacy
// algorithms away from the rest of the process. Built once, on first use; thread-safe.
struct CipherLibrary
{
    OSSL_LIB_CTX *context = nullptr;
    EVP_CIPHER *rc2 = nullptr;
    EVP_MD *md5 = nullptr;

    CipherLibrary()
    {
        context = OSSL_LIB_CTX_new();
        if (!context || !OSSL_PROVIDER_load(context, "legacy") || !OSSL_PROVIDER_load(context, "default"))
            return;
        rc2 = EVP_CIPHER_fetch(context, "RC2-CBC", nullptr);
        md5 = EVP_MD_fetch(context, "MD5", nullptr);
    }

    // Kept for the life of the process: unloading the legacy provider at exit would only
    // race other static destructors.
    static const CipherLibrary &instance()
    {
        static const auto *library = new CipherLibrary;
        return *library;
    }
    bool ok() const { return rc2 && md5; }
};

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<QByteArray> RunCipher(const QByteArray &key, QByteArrayView input, bool encrypt)
{
    const CipherLibrary &library = CipherLibrary::instance();
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    const unsigned char iv[8] = {};
    const int enc = encrypt ? 1 : 0;
    if (!ctx || !EVP_CipherInit_ex2(ctx.get(), library.rc2, nullptr, nullptr, enc, nullptr)
        || !EVP_CIPHER_CTX_set_key_length(ctx.get(), kKeyBytes)
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_SET_RC2_KEY_BITS, kEffectiveKeyBits, nullptr) <= 0
        || !EVP_CipherInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), iv, enc,
                               nullptr))
        return std::nullopt;
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    int length = 0;
    int last = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    if (!EVP_CipherUpdate(ctx.get(), out, &length, reinterpret_cast<const unsigned char *>(input.data()),
                          static_cast<int>(input.size()))
        || !EVP_CipherFinal_ex(ctx.get(), out + length, &last))
        return std::nullopt;
    output.truncate(length + last);
    return output;
}

void AppendLength(QByteArray &bytes, quint32 length)
{
    if (length <= 254) {
        bytes.append(static_cast<char>(length));
    } else if (length <= 0xFFFD) {
        bytes.append('\xFF');
        bytes.append(static_cast<char>(length & 0xFF));
        bytes.append(static_cast<char>(length >> 8));
    } else {
        bytes.append("\xFF\xFF\xFF", 3);
        char raw[4];
        qToLittleEndian(length, raw);
        bytes.append(raw, 4);
    }
}

int HexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The leading hexadecimal digits of a short text, as strtoul would read them; 0 when none.
unsigned ReadHex(QStringView digits)
{
    unsigned value = 0;
    for (const QChar c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

} // namespace

CCrypto::CCrypto()
    : m_available(CipherLibrary::instance().ok())
{ }

CCrypto::~CCrypto()
{
    m_key.fill('\0');
}

bool CCrypto::DeriveKey(const QString &text)
{
    m_hasKey = false;
    if (!m_available)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The digest is over the UTF-16LE bytes of the text, without a terminator.
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
            std::swap(utf16[i], utf16[i + 1]);
    }
    if (!EVP_Digest(utf16.constData(), static_cast<size_t>(utf16.size()), digest, &digestLength,
                    CipherLibrary::instance().md5, nullptr))
        return false;
    m_key = QByteArray(reinterpret_cast<const char *>(digest), kDigestBytesUsed);
    m_key.append(kKeyBytes - kDigestBytesUsed, '\0');
    m_hasKey = true;
    return true;
}

bool CCrypto::Encrypt(const QString &text, QByteArray &bytes)
{
    if (!m_available || !m_hasKey)
        return false;
    const auto cipher = RunCipher(m_key, SerializeString(text), true);
    if (!cipher)
        return false;
    bytes = *cipher;
    return true;
}

bool CCrypto::Decrypt(const QByteArray &bytes, QString &text)
{
    if (!m_available || !m_hasKey || bytes.isEmpty())
        return false;
    const auto plain = RunCipher(m_key, bytes, false);
    if (!plain)
        return false;
    const auto parsed = DeserializeString(*plain);
    if (!parsed)
        return false;
    text = *parsed;
    return true;
}

QString BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray HexToBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2 + 1);
    for (qsizetype i = 0; i < text.size(); i += 2)
        bytes.append(static_cast<char>(ReadHex(QStringView(text).sliced(i, std::min<qsizetype>(2, text.size() - i)))));
    return bytes;
}

QByteArray SerializeString(const QString &text)
{
    QByteArray bytes("\xFF\xFE\xFF", 3);
    AppendLength(bytes, static_cast<quint32>(text.size()));
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

std::optional<QString> DeserializeString(const QByteArray &bytes)
{
    qsizetype pos = 0;
    const auto take = [&](qsizetype count) -> std::optional<quint32> {
        if (bytes.size() - pos < count)
            return std::nullopt;
        quint32 value = 0;
        for (qsizetype i = count - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
        pos += count;
        return value;
    };
    bool wide = false;
    std::optional<quint32> length;
    for (;;) {
        length = take(1);
        if (!length || *length < 0xFF)
            break;
        length = take(2);
        if (!length || *length == 0xFFFE) {
            // The UTF-16 marker may come once, then the length follows in the same form.
            if (!length || wide)
                return std::nullopt;
            wide = true;
            continue;
        }
        if (*length == 0xFFFF)
            length = take(4);
        break;
    }
    if (!length)
        return std::nullopt;
    const qsizetype size = wide ? qsizetype(*length) * 2 : qsizetype(*length);
    if (bytes.size() - pos != size)
        return std::nullopt;
    const QByteArrayView body = QByteArrayView(bytes).sliced(pos);
    if (!wide)
        return CodePage::Decode(body);
    QString text(size / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(body.data() + 2 * i));
    return text;
}

std::optional<QByteArray> ParseProfileStruct(const QString &text, int size)
{
    if (size < 0 || text.size() != (qsizetype(size) + 1) * 2)
        return std::nullopt;
    QByteArray bytes;
    unsigned sum = 0;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const auto byte = static_cast<unsigned>(high * 16 + low);
        if (bytes.size() == size)
            return (sum & 0xFF) == byte ? std::optional(bytes) : std::nullopt;
        sum += byte;
        bytes.append(static_cast<char>(byte));
    }
    return std::nullopt;
}
