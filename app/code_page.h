#pragma once

#include <QByteArrayView>
#include <QString>

// Windows 8-bit code pages, for files that come from Windows machines: INI files saved as 8-bit
// text and language packs without a byte-order mark.
namespace CodePage {

// The code page that stands for the "system ANSI code page" of the behaviour.
inline constexpr int kSystemAnsi = 1252;

// Decodes bytes of the given Windows code page. Windows-1252 is decoded by the system's own
// table (undefined bytes map to the C1 control of the same value, as Windows does); other code
// pages go through iconv. An unknown code page falls back to Windows-1252.
QString Decode(QByteArrayView bytes, int codePage = kSystemAnsi);

// The default ANSI code page of a Windows locale identifier (LCID); 1252 for unknown ones.
int AnsiCodePageForLocale(unsigned lcid);

} // namespace CodePage
