#include "contacts/call_export.h"

#include "contacts/contacts_file.h"
#include "contacts/csv_file.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

QString CallTypeText(int type)
{
    switch (type) {
    case CallLogEntry::Incoming: return u"in"_s;
    case CallLogEntry::Missed: return u"miss"_s;
    default: return u"out"_s;
    }
}

QByteArray CallsXml(const std::vector<CallLogEntry> &calls)
{
    QString document;
    if (calls.empty()) {
        document = u"<calls/>\r\n"_s;
    } else {
        document = u"<calls>\r\n"_s;
        for (const CallLogEntry &call : calls) {
            document
                += u"<call type=\"%1\" name=\"%2\" number=\"%3\" time=\"%4\" duration=\"%5\" info=\"%6\"/>\r\n"_s.arg(
                    CallTypeText(call.type), XmlAttributeText(call.name), XmlAttributeText(call.number),
                    QString::number(call.time), QString::number(call.duration), XmlAttributeText(call.info));
        }
        document += u"</calls>\r\n"_s;
    }
    return QByteArray("<?xml version=\"1.0\"?>\r\n") + document.toUtf8();
}

bool WriteCallsCsv(const QString &path, const std::vector<CallLogEntry> &calls)
{
    CCSVFile file;
    if (!file.OpenForWriting(path))
        return false;
    bool written = file.WriteRow({u"Type"_s, u"Name"_s, u"Number"_s, u"Time"_s, u"Duration"_s, u"Info"_s});
    for (const CallLogEntry &call : calls) {
        written = written
            && file.WriteRow({CallTypeText(call.type), call.name, call.number, QString::number(call.time),
                              QString::number(call.duration), call.info});
    }
    return file.Close() && written;
}

QString ExportFileName(const QString &chosen, bool xml)
{
    if (!QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    return chosen + (xml ? u".xml"_s : u".csv"_s);
}
