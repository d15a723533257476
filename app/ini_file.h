#pragma once

#include "app/atomic_file.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// An INI file with the Windows profile-string rules: section and key names compare without
// regard to case, a value in matching quotes reads back without them, a write replaces a key in
// place or appends it to its section (the section is appended when missing). The file is kept
// in memory and written whole: UTF-16LE with a byte-order mark, CR LF line ends.
class IniFile
{
public:
    // How the bytes were stored; anything but Utf16 is converted when the file is next written.
    enum class Encoding { Utf16, Utf8, Ansi };

    // Longest value a read returns, in characters (the profile functions' 256-character buffer).
    static constexpr int kValueLimit = 255;

    IniFile() = default;

    // Reads a file; a missing or unreadable file gives an empty one (returns false).
    bool load(const QString &path);
    // Parses file bytes: UTF-16LE after a byte-order mark, UTF-8 after a UTF-8 byte-order mark,
    // otherwise 8-bit text in the system ANSI code page.
    void parse(QByteArrayView bytes);
    Encoding encoding() const { return m_encoding; }

    // The value, quotes removed and cut to maxChars; nullopt when the key is absent.
    std::optional<QString> value(QStringView section, QStringView key, int maxChars = kValueLimit) const;
    QString readString(QStringView section, QStringView key, const QString &fallback = {},
                       int maxChars = kValueLimit) const;
    bool hasSection(QStringView section) const;
    // True when the section holds at least one key.
    bool sectionHasKeys(QStringView section) const;
    QStringList keys(QStringView section) const;
    QStringList sections() const;

    // Line breaks in the value are written as blanks, so that a value can never start a line
    // (a new key or section) of its own.
    void writeString(QStringView section, QStringView key, QStringView value);
    void deleteKey(QStringView section, QStringView key);
    void deleteSection(QStringView section);

    // True when the text in memory differs from what was loaded or last saved.
    bool isDirty() const { return m_dirty; }
    void markDirty() { m_dirty = true; }
    // The bytes of toBytes() have been handed over to be written, which converts the file.
    void markSaved()
    {
        m_dirty = false;
        m_encoding = Encoding::Utf16;
    }

    QByteArray toBytes() const;
    // Writes the whole file atomically; clears the dirty flag on success.
    bool save(const QString &path, const AtomicFile::FaultHook &fault = {});

private:
    struct Line
    {
        QString key;  // empty for lines that are no key (blank, comment, stray text)
        QString text; // the value for keys, the raw line otherwise
        bool isKey = false;
    };
    struct Section
    {
        QString name;
        std::vector<Line> lines;
        QHash<QString, int> index; // folded key -> first line with that key
        void reindex();
    };

    Section *find(QStringView name);
    const Section *find(QStringView name) const;
    Section &findOrAppend(QStringView name);
    static QString fold(QStringView name) { return name.toString().toCaseFolded(); }

    std::vector<QString> m_preamble; // lines before the first section, kept as they are
    std::vector<Section> m_sections;
    QHash<QString, int> m_sectionIndex;
    Encoding m_encoding = Encoding::Utf16;
    bool m_dirty = false;
};
