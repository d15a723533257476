#include "contacts/vcard.h"

#include <cstddef>
#include <cstdint>

// Reads arbitrary bytes as vCards; each contact lists exactly the fields it holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<ImportedContact> cards
        = ParseVCards(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const ImportedContact &card : cards) {
        const Contact &c = card.contact;
        const std::pair<const char *, const QString *> texts[] = {
            {"name", &c.name},
            {"number", &c.number},
            {"firstname", &c.firstname},
            {"lastname", &c.lastname},
            {"phone", &c.phone},
            {"mobile", &c.mobile},
            {"email", &c.email},
            {"address", &c.address},
            {"city", &c.city},
            {"state", &c.state},
            {"zip", &c.zip},
            {"comment", &c.comment},
            {"id", &c.id},
            {"info", &c.info},
        };
        QStringList held;
        for (const auto &[key, value] : texts) {
            if (!value->isEmpty())
                held << QString::fromLatin1(key);
        }
        if (card.fields != held || c.presence || c.directory)
            __builtin_trap();
        // The number is one of the card's numbers, chosen from those the phone and mobile come from.
        if ((!c.phone.isEmpty() || !c.mobile.isEmpty()) && c.number.isEmpty())
            __builtin_trap();
    }
    return 0;
}
