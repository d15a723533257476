#include "app/code_page.h"

#include "tests/unit/qt_printers.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(CodePageTest, DecodesTheWindowsCodePages)
{
    struct Case
    {
        const char *name;
        int codePage;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"1252: euro and quotes", 1252, "\x80 \x93x\x94", u"\u20AC \u201Cx\u201D"_s},
        {"1252: undefined byte is its C1 control", 1252, "\x81", u"\u0081"_s},
        {"unknown code page reads as 1252", 437, "caf\xE9", u"caf\u00E9"_s},
        {"1251", 1251, "\xC2\xFB\xE7\xEE\xE2", u"\u0412\u044B\u0437\u043E\u0432"_s},
        {"932: double-byte characters", 932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"_s},
        {"932: lead byte cut at the end", 932, "A\x93", u"A\uFFFD"_s},
        {"1255: undefined byte replaced", 1255, "\xFFx", u"\uFFFDx"_s},
        // Letters that could take a combining mark are held back by the converter until the
        // next byte: the last one must come out too.
        {"1255: word ending in a letter", 1255, "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD"_s},
        {"1255: a single letter", 1255, "\xE0", u"\u05D0"_s},
        {"1258: a single Latin letter", 1258, "a", u"a"_s},
        {"1258: letter and combining mark", 1258, "Ta\xEC", u"T\u00E1"_s},
        {"empty", 1255, "", u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodePage::Decode(c.bytes, c.codePage), c.expected);
    }
}

TEST(CodePageTest, ChoosesTheCodePageOfALocale)
{
    struct Case
    {
        unsigned lcid;
        int codePage;
    };
    const Case cases[] = {
        {0x0409, 1252}, {0x0419, 1251}, {0x040D, 1255}, {0x042A, 1258}, {0x0411, 932},
        {0x0404, 950},  {0x0804, 936},  {0x0C1A, 1251}, {0x041A, 1250}, {0xFFFF, 1252},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lcid);
        EXPECT_EQ(CodePage::AnsiCodePageForLocale(c.lcid), c.codePage);
    }
}

} // namespace
