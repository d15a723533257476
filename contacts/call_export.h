#pragma once

#include "contacts/call_history.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The type of a logged call as the exports write it: "out", "in" or "miss".
QString CallTypeText(int type);

// The calls as an XML file in the layout of Contacts.xml: a "calls" element with one "call"
// element per record, in the order given, with type, name, number, time, duration and info.
QByteArray CallsXml(const std::vector<CallLogEntry> &calls);

// Writes the calls to a CSV file: the header row, then one row per record in the order given.
// False when the file cannot be written.
bool WriteCallsCsv(const QString &path, const std::vector<CallLogEntry> &calls);

// The file name to write: the chosen one with ".csv" or ".xml" added when it has no extension.
QString ExportFileName(const QString &chosen, bool xml);
