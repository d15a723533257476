/*
 * Turns CSV file bytes into text and rows, and turns rows back into bytes. DecodeCsvBytes picks
 * the encoding, CsvReader walks the decoded text line by line and splits lines into cells, and
 * JoinCsvRow quotes cells for writing. CCSVFile ties these to a file. OpenForReading decodes the
 * whole file at once into a reader, which ReadLine and ReadRow then consume. OpenForWriting,
 * WriteText or WriteRow, and Close form the write path; a failed write is remembered until Close
 * reports it.
 */
#include "contacts/csv_file.h"

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// True for any comma, double quote, CR or LF; such a cell must be quoted so that a reader neither
// splits it nor ends the row inside it.
bool NeedsQuotes(const QString &cell)
{
    for (const QChar c : cell) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    }
    return false;
}

} // namespace

CsvText DecodeCsvBytes(const QByteArray &bytes)
{
    CsvText result;
    const bool utf16Mark = bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE;
    // A zero second byte is taken as the high half of an ASCII character in UTF-16 LE text that
    // has no mark.
    result.unicode = utf16Mark || (bytes.size() >= 2 && bytes[1] == '\0');
    if (result.unicode) {
        const qsizetype skip = utf16Mark ? 2 : 0;
        // An odd trailing byte is left out: 7 bytes with a mark give (7 - 2) / 2 = 2 units.
        const qsizetype units = (bytes.size() - skip) / 2;
        QString text(units, Qt::Uninitialized);
        for (qsizetype i = 0; i < units; ++i) {
            const auto low = uchar(bytes[skip + 2 * i]);
            const auto high = uchar(bytes[skip + 2 * i + 1]);
            text[i] = QChar(char16_t(low | (high << 8)));
        }
        result.text = std::move(text);
        return result;
    }
    const QByteArrayView body = bytes.startsWith(kUtf8Mark) ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes);
    result.text = QString::fromUtf8(body);
    return result;
}

QString JoinCsvRow(const QStringList &cells)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += u',';
        const QString &cell = cells[i];
        if (NeedsQuotes(cell)) {
            QString quoted = cell;
            // Example: b"c becomes "b""c", so the cells a and b"c give a,"b""c" and then a LF.
            quoted.replace(u'"', QStringLiteral("\"\""));
            line += u'"' + quoted + u'"';
        } else {
            line += cell;
        }
    }
    return line + u'\n';
}

std::optional<QString> CsvReader::readLine()
{
    if (m_position >= m_text.size())
        return std::nullopt;
    qsizetype end = m_text.indexOf(u'\n', m_position);
    // The position moves past the LF, or to the end when the last line has none; a CR just before
    // the LF is dropped, so x CR LF y reads as x, then y.
    const qsizetype next = end < 0 ? m_text.size() : end + 1;
    if (end < 0)
        end = m_text.size();
    if (end > m_position && m_text[end - 1] == u'\r')
        --end;
    QString line = m_text.mid(m_position, end - m_position);
    m_position = next;
    return line;
}

bool CsvReader::readRow(QStringList &row)
{
    row.clear();
    const std::optional<QString> first = readLine();
    if (!first)
        return false;
    // Trimming strips only the row's outer spaces, so " a , b " gives the cells "a " and " b".
    QString text = first->trimmed();
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'"') {
            qsizetype comma = text.indexOf(u',', i);
            if (comma < 0)
                comma = text.size();
            row << text.mid(i, comma - i);
            i = comma + 1;
            continue;
        }
        QString cell;
        ++i;
        for (;;) {
            if (i >= text.size()) {
                // The closing quote is on a later line: the cell holds a line break.
                const std::optional<QString> more = readLine();
                if (!more)
                    break;
                // The cell gets one LF where the file had LF or CR LF, because readLine drops the
                // CR; at the end of the text with no closing quote, the cell keeps what was read.
                text += u'\n' + *more;
                continue;
            }
            if (text[i] == u'"') {
                // Inside a quoted cell a doubled quote is one literal quote and does not end the
                // cell.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            cell += text[i++];
        }
        row << cell;
        // The separator after the closing quote.
        ++i;
    }
    return true;
}

bool CCSVFile::OpenForReading(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    CsvText decoded = DecodeCsvBytes(file.readAll());
    // readAll reports no failure by itself, so the device's error state is checked after it.
    if (file.error() != QFileDevice::NoError)
        return false;
    m_unicode = decoded.unicode;
    m_reader.emplace(std::move(decoded.text));
    return true;
}

bool CCSVFile::OpenForWriting(const QString &path)
{
    m_file.setFileName(path);
    m_unicode = false;
    // Each open resets these, so the new file gets the byte-order mark again and an earlier
    // failure does not carry over.
    m_atStart = true;
    m_writeFailed = false;
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool CCSVFile::Close()
{
    m_reader.reset();
    // Nothing open (after reading, or before any open) counts as success.
    if (!m_file.isOpen())
        return true;
    const bool flushed = m_file.flush();
    m_file.close();
    return flushed && !m_writeFailed;
}

std::optional<QString> CCSVFile::ReadLine()
{
    return m_reader ? m_reader->readLine() : std::nullopt;
}

bool CCSVFile::ReadRow(QStringList &row)
{
    return m_reader && m_reader->readRow(row);
}

bool CCSVFile::WriteText(const QString &text)
{
    if (!m_file.isOpen())
        return false;
    QByteArray bytes;
    if (m_atStart)
        bytes += kUtf8Mark;
    m_atStart = false;
    bytes += text.toUtf8();
    // A short write latches the failure: later writes are still attempted but return false, and
    // Close returns false.
    if (m_file.write(bytes) != bytes.size())
        m_writeFailed = true;
    return !m_writeFailed;
}

bool CCSVFile::WriteRow(const QStringList &row)
{
    return WriteText(JoinCsvRow(row));
}
