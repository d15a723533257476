#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One codec the settings dialog offers: the engine's id "name/rate/channels" and what users see.
struct CatalogueCodec
{
    QString id;
    QString name;

    bool operator==(const CatalogueCodec &) const = default;
};

// The audio codecs the settings dialog lists, kept as one text of ids and display names
// alternating, separated by ";". Built once with the main window; after every engine start it
// lists exactly the engine's codecs, the known ones first in their built-in order, the others
// after them named by their id and a "~". Lives on the GUI thread.
class CodecCatalogue
{
public:
    // The built-in catalogue.
    CodecCatalogue();

    // The built-in text: "opus/48000/2;Opus 24 kHz;PCMA/8000/1;G.711 A-law;..."
    static QString builtInText();

    // Makes the catalogue list exactly `engineCodecIds`: the built-in pairs the engine has, in
    // built-in order, then the engine's other codecs in the engine's order.
    void reconcile(const QStringList &engineCodecIds);

    const QString &text() const { return m_text; }
    std::vector<CatalogueCodec> codecs() const;
    // The display name of an id, or the id itself when the catalogue does not list it.
    QString displayName(const QString &id) const;

private:
    QString m_text;
};
