/*
 * Tests the update check: reading the downloaded update file, packing dotted versions into one
 * number, deciding whether a server answer is an offer, building the request address and screening
 * download links. The file holds an address, a version and notes on separate lines. UpdateOffer
 * combines the HTTP status with ParseUpdateFile and PackVersion, and compares the result against
 * CurrentVersion. Each table row pairs an input with the exact result expected.
 */
#include "app/update_check.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

TEST(UpdateCheckTest, ThisBuildIsVersion31)
{
    // The offer tests below compare against this version, so changing it shifts which rows count
    // as newer.
    EXPECT_EQ(CurrentVersion(), u"3.19.31"_s);
    EXPECT_EQ(UpdateClientName(), u"Halcyra"_s);
}

TEST(UpdateCheckTest, ReadsTheUpdateFile)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::optional<UpdateFile> expected;
    };
    // A file needs at least two line breaks and must begin with the exact lowercase bytes "http".
    // That check comes before trimming, so "http " passes and leaves the address "http". Each line
    // is trimmed, blank trailing lines are dropped from the notes, and note lines are joined by
    // LF.
    const Case cases[] = {
        {"address, version and notes", "https://example.test/get\n3.19.32\nFaster.\nFewer bugs.\n",
         UpdateFile{u"https://example.test/get"_s, u"3.19.32"_s, u"Faster.\nFewer bugs."_s}},
        {"CR LF lines and no notes", "https://example.test/get\r\n3.20\r\n",
         UpdateFile{u"https://example.test/get"_s, u"3.20"_s, QString()}},
        {"white space around each line", "http://example.test/a  \n\t 4.0 \n\n  notes  \n\n",
         UpdateFile{u"http://example.test/a"_s, u"4.0"_s, u"notes"_s}},
        {"UTF-8 address and notes", "https://example.test/\xc3\xa9t\xc3\xa9\n3.20\nR\xc3\xa9sum\xc3\xa9",
         UpdateFile{u"https://example.test/\u00e9t\u00e9"_s, u"3.20"_s, u"R\u00e9sum\u00e9"_s}},
        {"an empty version line is still a file", "https://example.test/\n\n",
         UpdateFile{u"https://example.test/"_s, {}, {}}},
        {"the first four bytes are only checked for http", "httpx:nothing\n1\n",
         UpdateFile{u"httpx:nothing"_s, u"1"_s, {}}},
        {"empty", "", std::nullopt},
        {"upper-case HTTP", "HTTPS://example.test/\n3.20\n", std::nullopt},
        {"an HTML error page", "<html>Not found</html>\n\n", std::nullopt},
        {"white space before http", " https://example.test/\n3.20\n", std::nullopt},
        {"one line break", "https://example.test/\n3.20", std::nullopt},
        {"no line break", "https://example.test/", std::nullopt},
        {"http alone", "http", std::nullopt},
        {"a first line of only white space after http is not empty", "http \n3.20\n",
         UpdateFile{u"http"_s, u"3.20"_s, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseUpdateFile(c.bytes), c.expected);
    }
}

TEST(UpdateCheckTest, PacksDottedVersions)
{
    struct Case
    {
        QString version;
        std::optional<quint32> expected;
    };
    // Up to four numbers from 0 to 255, one per byte from the top, with missing ones taken as
    // zero. "3.19.31" gives 0x03, 0x13, 0x1f and 0, so 0x03131f00. Only ASCII decimal digits
    // count: signs, blanks, hex prefixes, non-ASCII digits and empty parts refuse the version,
    // while leading zeros are read as decimal, so "010" is 0x0a.
    const Case cases[] = {
        {u"3.19.31"_s, 0x03131f00},
        {u"3.19.31.0"_s, 0x03131f00},
        {u"3.20"_s, 0x03140000},
        {u"4"_s, 0x04000000},
        {u"255.255.255.255"_s, 0xffffffff},
        {u"0.0.0.0"_s, 0},
        {u"3.010.1"_s, 0x030a0100},
        {u"1.2.3.4.5"_s, std::nullopt},
        {u"3.256.0"_s, std::nullopt},
        {u"3.19.31.256"_s, std::nullopt},
        {u"99999999999.1"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"3..1"_s, std::nullopt},
        {u"3.19."_s, std::nullopt},
        {u".3"_s, std::nullopt},
        {u"3.-1"_s, std::nullopt},
        {u"3.+1"_s, std::nullopt},
        {u"3.19b"_s, std::nullopt},
        {u"0x3.1"_s, std::nullopt},
        {u"3. 19"_s, std::nullopt},
        {u"\u0663.1"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        EXPECT_EQ(PackVersion(c.version), c.expected);
    }
}

TEST(UpdateCheckTest, OffersOnlyAHigherVersionIn200)
{
    const QByteArray head = "https://example.test/get\n";
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        bool offered;
    };
    const Case cases[] = {
        {"newer last number", 200, head + "3.19.32\n", true},
        {"same version", 200, head + "3.19.31\n", false},
        {"same version with four numbers", 200, head + "3.19.31.0\n", false},
        {"a fourth number above zero", 200, head + "3.19.31.1\n", true},
        {"two numbers, higher", 200, head + "3.20\n", true},
        {"older", 200, head + "3.18.99\n", false},
        {"older major", 200, head + "2.255.255.255\n", false},
        {"higher but a number above 255", 200, head + "4.256\n", false},
        {"higher but five numbers", 200, head + "4.0.0.0.0\n", false},
        {"not a version", 200, head + "latest\n", false},
        {"not found", 404, head + "3.19.32\n", false},
        {"no answer", 0, QByteArray(), false},
        {"a redirect's body", 302, head + "3.19.32\n", false},
        {"empty body", 200, QByteArray(), false},
        {"one line break", 200, head + "3.19.32", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateOffer(c.status, c.body, CurrentVersion()).has_value(), c.offered);
    }
}

TEST(UpdateCheckTest, AnOfferWithCrLfHasNoNotes)
{
    // The CR before each LF goes with the line break, so the address has no trailing CR and the
    // empty third line leaves no notes.
    const std::optional<UpdateFile> offer
        = UpdateOffer(200, "https://example.test/halcyra.deb\r\n3.20.1\r\n", u"3.19.31"_s);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->downloadUrl, u"https://example.test/halcyra.deb"_s);
    EXPECT_TRUE(offer->notes.isEmpty());
}

TEST(UpdateCheckTest, BuildsTheRequestAddress)
{
    struct Case
    {
        QString address;
        QString version;
        QString client;
        QString expected;
    };
    // The version and client are added as query items, joined with & when the address already has
    // a query. Letters, digits and !'()*~ stay as they are, but '-', '_' and '.' are escaped too,
    // in lowercase hex, and non-ASCII text is written as UTF-8 bytes, so é becomes %c3%a9.
    const Case cases[] = {
        {u"https://example.test/softphone-update.txt"_s, u"3.19.31"_s, u"Halcyra"_s,
         u"https://example.test/softphone-update.txt?version=3%2e19%2e31&client=Halcyra"_s},
        {u"http://127.0.0.1:8080/u.txt?channel=beta"_s, u"3.19.31"_s, u"Halcyra"_s,
         u"http://127.0.0.1:8080/u.txt?channel=beta&version=3%2e19%2e31&client=Halcyra"_s},
        {u"https://example.test/u"_s, u"1"_s, u"a b&c=d/-_.!'()*~\u00e9"_s,
         u"https://example.test/u?version=1&client=a%20b%26c%3dd%2f%2d%5f%2e!'()*~%c3%a9"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(UpdateRequestUrl(c.address, c.version, c.client), c.expected);
    }
}

TEST(UpdateCheckTest, OpensOnlyWebAddresses)
{
    struct Case
    {
        QString url;
        bool openable;
    };
    // Only http and https, in any case, with a host and no blank, may be opened. Other schemes,
    // look-alike schemes, a missing host and the relative form are all refused.
    const Case cases[] = {
        {u"https://example.test/halcyra.deb"_s, true},
        {u"http://example.test/"_s, true},
        {u"HTTPS://Example.test/get?x=1"_s, true},
        {u"file:///usr/bin/xterm"_s, false},
        {u"file://host/share/setup.sh"_s, false},
        {u"httpx://example.test/"_s, false},
        {u"http-evil:run"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"smb://example.test/share"_s, false},
        {u"https:///no-host"_s, false},
        {u"http:relative"_s, false},
        {u"https://exa mple.test/"_s, false},
        {u""_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(IsOpenableDownloadUrl(c.url), c.openable);
    }
}

} // namespace
