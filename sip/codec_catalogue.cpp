#include "sip/codec_catalogue.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kSeparator = u';';

// Codec ids compare without regard to case, as the engine looks them up.
bool SameCodec(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool ContainsCodec(const std::vector<CatalogueCodec> &codecs, const QString &id)
{
    return std::any_of(codecs.begin(), codecs.end(),
                       [&](const CatalogueCodec &codec) { return SameCodec(codec.id, id); });
}

std::vector<CatalogueCodec> ParsePairs(const QString &text)
{
    std::vector<CatalogueCodec> codecs;
    const QStringList parts = text.split(kSeparator);
    // A trailing id without a name is not a pair.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (!parts[i].isEmpty())
            codecs.push_back({parts[i], parts[i + 1]});
    }
    return codecs;
}

QString JoinPairs(const std::vector<CatalogueCodec> &codecs)
{
    QStringList parts;
    for (const CatalogueCodec &codec : codecs)
        parts << codec.id << codec.name;
    return parts.join(kSeparator);
}

} // namespace

CodecCatalogue::CodecCatalogue()
    : m_text(builtInText())
{ }

QString CodecCatalogue::builtInText()
{
    return u"opus/48000/2;Opus 24 kHz;"
           u"PCMA/8000/1;G.711 A-law;"
           u"PCMU/8000/1;G.711 u-law;"
           u"G722/16000/1;G.722 16 kHz;"
           u"G7221/16000/1;G.722.1 16 kHz;"
           u"G7221/32000/1;G.722.1 32 kHz;"
           u"G723/8000/1;G.723 8 kHz;"
           u"G729/8000/1;G.729 8 kHz;"
           u"GSM/8000/1;GSM 8 kHz;"
           u"GSM-EFR/8000/1;GSM-EFR 8 kHz;"
           u"AMR/8000/1;AMR 8 kHz;"
           u"AMR-WB/16000/1;AMR-WB 16 kHz;"
           u"iLBC/8000/1;iLBC 8 kHz;"
           u"speex/32000/1;Speex 32 kHz;"
           u"speex/16000/1;Speex 16 kHz;"
           u"speex/8000/1;Speex 8 kHz;"
           u"SILK/24000/1;SILK 24 kHz;"
           u"SILK/16000/1;SILK 16 kHz;"
           u"SILK/12000/1;SILK 12 kHz;"
           u"SILK/8000/1;SILK 8 kHz;"
           u"L16/8000/1;LPCM 8 kHz;"
           u"L16/8000/2;LPCM 8 kHz Stereo;"
           u"L16/16000/1;LPCM 16 kHz;"
           u"L16/16000/2;LPCM 16 kHz Stereo;"
           u"L16/44100/1;LPCM 44 kHz;"
           u"L16/44100/2;LPCM 44 kHz Stereo;"
           u"L16/48000/1;LPCM 48 kHz;"
           u"L16/48000/2;LPCM 48 kHz Stereo"_s;
}

void CodecCatalogue::reconcile(const QStringList &engineCodecIds)
{
    // Starting from the built-in list each time keeps the known codecs first in their order
    // even when one was missing at an earlier start.
    std::vector<CatalogueCodec> result;
    for (const CatalogueCodec &known : ParsePairs(builtInText())) {
        if (engineCodecIds.contains(known.id, Qt::CaseInsensitive))
            result.push_back(known);
    }
    for (const QString &id : engineCodecIds) {
        // An id holding the separator would break the text apart.
        if (!id.isEmpty() && !id.contains(kSeparator) && !ContainsCodec(result, id))
            result.push_back({id, id + u'~'});
    }
    m_text = JoinPairs(result);
}

std::vector<CatalogueCodec> CodecCatalogue::codecs() const
{
    return ParsePairs(m_text);
}

QString CodecCatalogue::displayName(const QString &id) const
{
    for (const CatalogueCodec &codec : codecs()) {
        if (SameCodec(codec.id, id))
            return codec.name;
    }
    return id;
}
