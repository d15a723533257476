/*
 * Checks the two call log export formats and their helpers. CallsXml renders entries as an XML
 * byte array, and WriteCallsCsv writes a CSV file and reports failure. ExportFileName and
 * CallTypeText supply the file name and the type text. The shared kCalls list feeds both formats,
 * so one set of names shows how each format escapes.
 */
#include "contacts/call_export.h"

#include "tests/unit/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

CallLogEntry Entry(int type, const QString &name, const QString &number, qint32 time, int duration, const QString &info)
{
    CallLogEntry entry;
    entry.type = type;
    entry.name = name;
    entry.number = number;
    entry.time = time;
    entry.duration = duration;
    entry.info = info;
    return entry;
}

// Chosen to exercise escaping: angle brackets, a comma with double quotes, and an outgoing call
// with an empty name and info.
const std::vector<CallLogEntry> kCalls = {
    Entry(CallLogEntry::Missed, u"Bob <B>"_s, u"200"_s, 1765700000, 0, u"Cancel"_s),
    Entry(CallLogEntry::Incoming, u"Ann, \"A\""_s, u"sip:ann@pbx.example"_s, 1765690000, 42, u"Call Ended"_s),
    Entry(CallLogEntry::Outgoing, QString(), u"300"_s, 1765680000, 7, QString()),
};

TEST(CallExport, XmlInTheLayoutOfTheContactsFile)
{
    // An empty list yields a self-closing root element, and every line of both outputs ends in CR
    // LF.
    EXPECT_EQ(CallsXml({}), QByteArray("<?xml version=\"1.0\"?>\r\n<calls/>\r\n"));
    EXPECT_EQ(
        CallsXml(kCalls),
        QByteArray("<?xml version=\"1.0\"?>\r\n<calls>\r\n"
                   "<call type=\"miss\" name=\"Bob &lt;B&gt;\" number=\"200\" time=\"1765700000\" duration=\"0\" "
                   "info=\"Cancel\"/>\r\n"
                   "<call type=\"in\" name=\"Ann, &quot;A&quot;\" number=\"sip:ann@pbx.example\" "
                   "time=\"1765690000\" duration=\"42\" info=\"Call Ended\"/>\r\n"
                   "<call type=\"out\" name=\"\" number=\"300\" time=\"1765680000\" duration=\"7\" info=\"\"/>\r\n"
                   "</calls>\r\n"));
}

TEST(CallExport, CsvWithAHeaderRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Calls.csv"_s);
    ASSERT_TRUE(WriteCallsCsv(path, kCalls));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Unlike the XML, lines end in a bare LF and angle brackets stay as they are. Only the field
    // holding a comma is quoted, with its inner quotes doubled.
    EXPECT_EQ(file.readAll(),
              QByteArray("\xEF\xBB\xBF"
                         "Type,Name,Number,Time,Duration,Info\n"
                         "miss,Bob <B>,200,1765700000,0,Cancel\n"
                         "in,\"Ann, \"\"A\"\"\",sip:ann@pbx.example,1765690000,42,Call Ended\n"
                         "out,,300,1765680000,7,\n"));
    // A missing parent directory is not created, so the write reports false.
    EXPECT_FALSE(WriteCallsCsv(dir.filePath(u"missing/Calls.csv"_s), kCalls));
}

TEST(CallExport, TheExtensionIsAddedOnlyWhenMissing)
{
    EXPECT_EQ(ExportFileName(u"/tmp/Calls"_s, false), u"/tmp/Calls.csv"_s);
    EXPECT_EQ(ExportFileName(u"/tmp/Calls"_s, true), u"/tmp/Calls.xml"_s);
    // An existing extension is kept even when it names neither format.
    EXPECT_EQ(ExportFileName(u"/tmp/Calls.txt"_s, true), u"/tmp/Calls.txt"_s);
    EXPECT_EQ(CallTypeText(7), u"out"_s) << "a type out of range reads as outgoing";
}

} // namespace
