#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

// Text decoded from a CSV file's bytes: UTF-16 little-endian when the file starts with FF FE or
// its second byte is 0, else UTF-8; the byte-order mark is left out.
struct CsvText
{
    QString text;
    bool unicode = false;
};
CsvText DecodeCsvBytes(const QByteArray &bytes);

// One row as written: cells separated by ",", a cell with a comma, a double quote or a line
// break between double quotes with its quotes doubled, the row ended by a single LF.
QString JoinCsvRow(const QStringList &cells);

// Reads rows from decoded text, line by line (LF or CR LF). A row's line is trimmed, then split
// into cells; a quoted cell whose closing quote is on a later line takes the line breaks with it.
class CsvReader
{
public:
    explicit CsvReader(QString text)
        : m_text(std::move(text))
    { }

    // The next line without its line end; none at the end of the text.
    std::optional<QString> readLine();
    // False at the end of the text; a line that is empty after trimming is a row with no cells.
    bool readRow(QStringList &row);

private:
    QString m_text;
    qsizetype m_position = 0;
};

// The CSV files of the call history export and of the contacts import and export.
class CCSVFile
{
public:
    // Reads the whole file and decides its encoding; false when it cannot be read.
    bool OpenForReading(const QString &path);
    // Creates or empties the file; it is written as UTF-8 with a byte-order mark.
    bool OpenForWriting(const QString &path);
    // Ends writing; false when some of the text could not be written.
    bool Close();

    std::optional<QString> ReadLine();
    bool ReadRow(QStringList &row);
    // The byte-order mark goes first, before the first text written.
    bool WriteText(const QString &text);
    bool WriteRow(const QStringList &row);

    // The file read holds UTF-16 little-endian text.
    bool unicode() const { return m_unicode; }

private:
    std::optional<CsvReader> m_reader;
    QFile m_file;
    bool m_unicode = false;
    bool m_atStart = true;
    bool m_writeFailed = false;
};
