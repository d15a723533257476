#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

// A language pack: English texts as keys, their translations as values, read from the pack's
// text format ("Language Pack" first line, "key: value" header, "[key]" entries).
class LanguagePack
{
public:
    // One translation; sequence is the key's position in the file, from 1.
    struct Entry
    {
        quint32 hash = 0;
        int sequence = 0;
        QString translation;
    };

    // Replaces the contents with the pack in data. Returns false, leaving the pack empty and
    // left to right, when data is not a pack or its header is malformed.
    bool Load(QByteArrayView data);
    void Clear();

    // The translation of text, or nullptr when the pack has none. Keys are matched by hash
    // alone, so only plain ASCII texts are found reliably.
    const QString *Find(QStringView text) const;

    bool IsRightToLeft() const { return m_rightToLeft; }
    bool IsEmpty() const { return m_entries.empty(); }
    qsizetype Size() const { return qsizetype(m_entries.size()); }

    // MurmurHash2 with the seed 0 over a key's bytes as stored in the file.
    static quint32 Hash(QByteArrayView bytes);
    // The same hash over the low byte of each UTF-16 code unit of a looked-up text.
    static quint32 Hash(QStringView text);

private:
    // Sorted by hash (unsigned), then by sequence.
    std::vector<Entry> m_entries;
    bool m_rightToLeft = false;
};
