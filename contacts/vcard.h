#pragma once

#include "contacts/contacts_csv.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The contacts of vCard data (versions 2.1, 3.0 and 4.0), one per card in file order, with the
// fields each card supplied. FN gives the name, N the last and first names, TEL the number (the
// preferred one, else the first), the phone (first home, work, voice or untyped number) and the
// mobile (first cell number), EMAIL the e-mail (preferred, else first), ADR the address, city,
// state and postal code, NOTE the comment and UID the id. Cards without a number are returned too;
// a last card without its END is taken as it is. Other properties, and properties over 1 MiB
// once unfolded, are skipped.
std::vector<ImportedContact> ParseVCards(const QByteArray &bytes);

// The contacts of a .vcf file; none when the file cannot be read.
std::optional<std::vector<ImportedContact>> ReadVCardFile(const QString &path);
