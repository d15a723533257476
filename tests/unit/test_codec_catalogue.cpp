#include "sip/codec_catalogue.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What liblinphone 5.1 offers on Debian 12, in its order, in the catalogue's id form.
const QStringList kLinphoneCodecs = {
    u"opus/48000/2"_s, u"speex/16000/1"_s, u"speex/8000/1"_s, u"speex/32000/1"_s,  u"PCMU/8000/1"_s, u"PCMA/8000/1"_s,
    u"GSM/8000/1"_s,   u"G722/16000/1"_s,  u"G729/8000/1"_s,  u"G726-16/8000/1"_s, u"L16/44100/2"_s, u"L16/44100/1"_s,
};

TEST(CodecCatalogueTest, BuiltInListStartsWithOpusAndHoldsEveryPair)
{
    const std::vector<CatalogueCodec> codecs = CodecCatalogue().codecs();
    ASSERT_EQ(codecs.size(), 28u);
    EXPECT_EQ(codecs.front(), (CatalogueCodec{u"opus/48000/2"_s, u"Opus 24 kHz"_s}));
    EXPECT_EQ(codecs.back(), (CatalogueCodec{u"L16/48000/2"_s, u"LPCM 48 kHz Stereo"_s}));
    EXPECT_EQ(CodecCatalogue().text(), CodecCatalogue::builtInText());
}

TEST(CodecCatalogueTest, ReconcilesWithTheEngine)
{
    struct Case
    {
        const char *name;
        std::vector<QStringList> starts; // the engine's codecs at each start, in order
        QString text;
    };
    const Case cases[] = {
        {"the engine's codecs: known ones in catalogue order, others after with a tilde",
         {kLinphoneCodecs},
         u"opus/48000/2;Opus 24 kHz;PCMA/8000/1;G.711 A-law;PCMU/8000/1;G.711 u-law;"
         u"G722/16000/1;G.722 16 kHz;G729/8000/1;G.729 8 kHz;GSM/8000/1;GSM 8 kHz;"
         u"speex/32000/1;Speex 32 kHz;speex/16000/1;Speex 16 kHz;speex/8000/1;Speex 8 kHz;"
         u"L16/44100/1;LPCM 44 kHz;L16/44100/2;LPCM 44 kHz Stereo;G726-16/8000/1;G726-16/8000/1~"_s},
        {"an engine without codecs empties the catalogue", {{}}, {}},
        {"unknown codecs keep the engine's order",
         {{u"B/8000/1"_s, u"A/8000/1"_s}},
         u"B/8000/1;B/8000/1~;A/8000/1;A/8000/1~"_s},
        {"an id in another case keeps the catalogue's pair", {{u"pcmu/8000/1"_s}}, u"PCMU/8000/1;G.711 u-law"_s},
        {"an id listed twice appears once", {{u"X/8000/1"_s, u"X/8000/1"_s}}, u"X/8000/1;X/8000/1~"_s},
        {"an id holding the separator is left out", {{u"a;b"_s, u"PCMA/8000/1"_s}}, u"PCMA/8000/1;G.711 A-law"_s},
        {"a codec back at a later start takes its catalogue place again",
         {{u"PCMU/8000/1"_s}, {u"PCMU/8000/1"_s, u"opus/48000/2"_s}},
         u"opus/48000/2;Opus 24 kHz;PCMU/8000/1;G.711 u-law"_s},
        {"a codec gone at a later start is removed",
         {{u"PCMU/8000/1"_s, u"Z/8000/1"_s}, {u"PCMU/8000/1"_s}},
         u"PCMU/8000/1;G.711 u-law"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CodecCatalogue catalogue;
        for (const QStringList &engineCodecs : c.starts)
            catalogue.reconcile(engineCodecs);
        EXPECT_EQ(catalogue.text(), c.text);
    }
}

TEST(CodecCatalogueTest, DisplayNameFallsBackToTheId)
{
    CodecCatalogue catalogue;
    catalogue.reconcile(kLinphoneCodecs);
    EXPECT_EQ(catalogue.displayName(u"G722/16000/1"_s), u"G.722 16 kHz"_s);
    EXPECT_EQ(catalogue.displayName(u"G726-16/8000/1"_s), u"G726-16/8000/1~"_s);
    EXPECT_EQ(catalogue.displayName(u"iLBC/8000/1"_s), u"iLBC/8000/1"_s);
}

} // namespace
