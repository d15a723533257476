#include "app/ini_file.h"

#include "app/code_page.h"

#include <QFile>
#include <QStringConverter>

namespace {

QString DecodeFile(QByteArrayView bytes, IniFile::Encoding &encoding)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        encoding = IniFile::Encoding::Utf16;
        const QByteArrayView body = bytes.sliced(2);
        return QString(reinterpret_cast<const QChar *>(body.data()), body.size() / 2);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = IniFile::Encoding::Utf8;
        return QString::fromUtf8(bytes.sliced(3));
    }
    encoding = bytes.isEmpty() ? IniFile::Encoding::Utf16 : IniFile::Encoding::Ansi;
    return CodePage::Decode(bytes);
}

QString Unquote(QString value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

QString OneLine(QStringView value)
{
    QString text = value.toString();
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

void IniFile::Section::reindex()
{
    index.clear();
    // Backwards, so that the first of two equal keys is the one found, as the profile
    // functions do.
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
        if (lines[static_cast<size_t>(i)].isKey)
            index.insert(fold(lines[static_cast<size_t>(i)].key), i);
    }
}

bool IniFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parse({});
        return false;
    }
    parse(file.readAll());
    return true;
}

void IniFile::parse(QByteArrayView bytes)
{
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    m_dirty = false;
    QString text = DecodeFile(bytes, m_encoding);
    if (text.endsWith(u'\n'))
        text.chop(1);

    Section *current = nullptr;
    const auto lines = text.isEmpty() ? QStringTokenizer(QStringView(), u'\n', Qt::SkipEmptyParts)
                                      : QStringTokenizer(QStringView(text), u'\n');
    for (QStringView raw : lines) {
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        const QStringView line = raw.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.lastIndexOf(u']');
            if (close > 0) {
                current = &findOrAppend(line.sliced(1, close - 1).trimmed());
                continue;
            }
        }
        if (!current) {
            m_preamble.push_back(raw.toString());
            continue;
        }
        Line entry;
        const qsizetype equals = line.indexOf(u'=');
        if (line.isEmpty() || line.startsWith(u';')) {
            entry.text = raw.toString();
        } else if (equals < 0) {
            // A name without "=" is a key without a value, as the profile functions read it.
            entry.isKey = true;
            entry.key = line.toString();
        } else {
            entry.isKey = true;
            entry.key = line.first(equals).trimmed().toString();
            entry.text = line.sliced(equals + 1).trimmed().toString();
        }
        current->lines.push_back(std::move(entry));
    }
    for (Section &section : m_sections)
        section.reindex();
    m_dirty = m_encoding != Encoding::Utf16;
}

IniFile::Section *IniFile::find(QStringView name)
{
    const auto it = m_sectionIndex.constFind(fold(name));
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[static_cast<size_t>(*it)];
}

const IniFile::Section *IniFile::find(QStringView name) const
{
    const auto it = m_sectionIndex.constFind(fold(name));
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[static_cast<size_t>(*it)];
}

IniFile::Section &IniFile::findOrAppend(QStringView name)
{
    if (Section *section = find(name))
        return *section;
    m_sectionIndex.insert(fold(name), static_cast<int>(m_sections.size()));
    m_sections.push_back(Section{name.toString(), {}, {}});
    return m_sections.back();
}

std::optional<QString> IniFile::value(QStringView section, QStringView key, int maxChars) const
{
    const Section *s = find(section);
    if (!s)
        return std::nullopt;
    const auto it = s->index.constFind(fold(key));
    if (it == s->index.cend())
        return std::nullopt;
    return Unquote(s->lines[static_cast<size_t>(*it)].text).left(maxChars);
}

QString IniFile::readString(QStringView section, QStringView key, const QString &fallback, int maxChars) const
{
    return value(section, key, maxChars).value_or(fallback.left(maxChars));
}

bool IniFile::hasSection(QStringView section) const
{
    return find(section) != nullptr;
}

bool IniFile::sectionHasKeys(QStringView section) const
{
    const Section *s = find(section);
    return s && !s->index.isEmpty();
}

QStringList IniFile::keys(QStringView section) const
{
    QStringList names;
    if (const Section *s = find(section)) {
        for (const Line &line : s->lines) {
            if (line.isKey)
                names.append(line.key);
        }
    }
    return names;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &section : m_sections)
        names.append(section.name);
    return names;
}

void IniFile::writeString(QStringView section, QStringView key, QStringView value)
{
    Section &s = findOrAppend(section);
    const QString text = OneLine(value);
    const QString folded = fold(key);
    const auto it = s.index.constFind(folded);
    if (it != s.index.cend()) {
        Line &line = s.lines[static_cast<size_t>(*it)];
        if (line.text != text) {
            line.text = text;
            m_dirty = true;
        }
        return;
    }
    // Appended after the section's last key, before any blank lines that close it.
    auto insertAt = s.lines.end();
    while (insertAt != s.lines.begin() && !(insertAt - 1)->isKey && (insertAt - 1)->text.trimmed().isEmpty())
        --insertAt;
    const int position = static_cast<int>(insertAt - s.lines.begin());
    s.lines.insert(insertAt, Line{key.toString(), text, true});
    if (position == static_cast<int>(s.lines.size()) - 1)
        s.index.insert(folded, position);
    else
        s.reindex();
    m_dirty = true;
}

void IniFile::deleteKey(QStringView section, QStringView key)
{
    Section *s = find(section);
    if (!s)
        return;
    const auto it = s->index.constFind(fold(key));
    if (it == s->index.cend())
        return;
    s->lines.erase(s->lines.begin() + *it);
    s->reindex();
    m_dirty = true;
}

void IniFile::deleteSection(QStringView section)
{
    const auto it = m_sectionIndex.constFind(fold(section));
    if (it == m_sectionIndex.cend())
        return;
    m_sections.erase(m_sections.begin() + *it);
    m_sectionIndex.clear();
    for (int i = 0; i < static_cast<int>(m_sections.size()); ++i) {
        const QString folded = fold(m_sections[static_cast<size_t>(i)].name);
        if (!m_sectionIndex.contains(folded))
            m_sectionIndex.insert(folded, i);
    }
    m_dirty = true;
}

QByteArray IniFile::toBytes() const
{
    QString text;
    const auto appendLine = [&text](QStringView line) {
        text += line;
        text += u"\r\n";
    };
    for (const QString &line : m_preamble)
        appendLine(line);
    for (const Section &section : m_sections) {
        appendLine(QString(u'[' + section.name + u']'));
        for (const Line &line : section.lines)
            appendLine(line.isKey ? line.key + u'=' + line.text : line.text);
    }
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

bool IniFile::save(const QString &path, const AtomicFile::FaultHook &fault)
{
    if (!AtomicFile::Write(path, toBytes(), fault))
        return false;
    m_dirty = false;
    m_encoding = Encoding::Utf16;
    return true;
}
