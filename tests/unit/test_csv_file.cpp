#include "contacts/csv_file.h"

#include "tests/unit/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

std::vector<QStringList> Rows(const QByteArray &bytes)
{
    CsvReader reader(DecodeCsvBytes(bytes).text);
    std::vector<QStringList> rows;
    QStringList row;
    while (reader.readRow(row))
        rows.push_back(row);
    return rows;
}

TEST(CsvFile, EncodingFollowsTheFirstBytes)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool unicode;
        QString text;
    };
    const Case cases[] = {
        {"UTF-16 with its mark",
         QByteArray("\xFF\xFE"
                    "a\0,\0\xE9\0",
                    8),
         true, u"a,\u00e9"_s},
        {"UTF-16 without a mark: the second byte is 0", QByteArray("a\0b\0", 4), true, u"ab"_s},
        {"UTF-8 with its mark",
         QByteArray("\xEF\xBB\xBF"
                    "J\xC3\xB6rg"),
         false, u"J\u00f6rg"_s},
        {"UTF-8 without a mark", QByteArray("plain"), false, u"plain"_s},
        {"empty", QByteArray(), false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CsvText decoded = DecodeCsvBytes(c.bytes);
        EXPECT_EQ(decoded.unicode, c.unicode);
        EXPECT_EQ(decoded.text, c.text);
    }
}

TEST(CsvFile, RowsSplitIntoCells)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::vector<QStringList> rows;
    };
    const Case cases[] = {
        {"plain cells, LF and CR LF", "a,b\r\nc,d\n", {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
        {"a quoted comma and doubled quotes", "\"Smith, J\",\"say \"\"hi\"\"\"\n", {{u"Smith, J"_s, u"say \"hi\""_s}}},
        {"quotes inside a plain cell are ordinary", "a\"b,c\n", {{u"a\"b"_s, u"c"_s}}},
        {"a line empty after trimming is a row without cells", "a\n   \nb\n", {{u"a"_s}, {}, {u"b"_s}}},
        {"the line is trimmed, cells are not", "  a , b  \n", {{u"a "_s, u" b"_s}}},
        {"a quoted cell at the end of the line ends the row", "\"x\"\n", {{u"x"_s}}},
        {"empty cells between commas", "a,,b\n", {{u"a"_s, QString(), u"b"_s}}},
        {"a quoted cell over two lines keeps its line break",
         "\"one\ntwo\",c\nd\n",
         {{u"one\ntwo"_s, u"c"_s}, {u"d"_s}}},
        {"an unterminated quote ends with the text", "\"open\nrest", {{u"open\nrest"_s}}},
        {"no line end at the end", "a,b", {{u"a"_s, u"b"_s}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rows(c.bytes), c.rows);
    }
}

TEST(CsvFile, WrittenCellsReadBackUnchanged)
{
    const QStringList cells = {u"plain"_s,     u"Smith, John"_s, u"say \"hi\""_s, u"two\nlines"_s,
                               u"J\u00f6rg"_s, QString(),        u"\"quoted\""_s, u"last"_s};
    const QString line = JoinCsvRow(cells);
    EXPECT_EQ(line, u"plain,\"Smith, John\",\"say \"\"hi\"\"\",\"two\nlines\",J\u00f6rg,,\"\"\"quoted\"\"\",last\n"_s);
    CsvReader reader(line);
    QStringList row;
    ASSERT_TRUE(reader.readRow(row));
    EXPECT_EQ(row, cells);
    EXPECT_FALSE(reader.readRow(row));
}

TEST(CsvFile, FileStartsWithTheMarkAndEndsRowsWithLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.csv"_s);
    CCSVFile writer;
    ASSERT_TRUE(writer.OpenForWriting(path));
    EXPECT_TRUE(writer.WriteRow({u"Name"_s, u"Number"_s}));
    EXPECT_TRUE(writer.WriteRow({u"Bob, Jr"_s, u"200"_s}));
    EXPECT_TRUE(writer.Close());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              QByteArray("\xEF\xBB\xBF"
                         "Name,Number\n\"Bob, Jr\",200\n"));

    CCSVFile reader;
    ASSERT_TRUE(reader.OpenForReading(path));
    EXPECT_FALSE(reader.unicode());
    QStringList row;
    ASSERT_TRUE(reader.ReadRow(row));
    EXPECT_EQ(row, (QStringList{u"Name"_s, u"Number"_s}));
    ASSERT_TRUE(reader.ReadRow(row));
    EXPECT_EQ(row, (QStringList{u"Bob, Jr"_s, u"200"_s}));
    EXPECT_FALSE(reader.ReadRow(row));
}

TEST(CsvFile, FilesThatCannotBeOpenedFail)
{
    QTemporaryDir dir;
    CCSVFile file;
    EXPECT_FALSE(file.OpenForReading(dir.filePath(u"missing.csv"_s)));
    QStringList row;
    EXPECT_FALSE(file.ReadRow(row));
    EXPECT_FALSE(file.OpenForWriting(dir.filePath(u"no/such/folder/x.csv"_s)));
    EXPECT_FALSE(file.WriteRow({u"a"_s}));
}

} // namespace
