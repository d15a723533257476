#include "sip/sip_address.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(SipAddressTest, ParsesTheFiveParts)
{
    struct Case
    {
        const char *name;
        QString text;
        SipAddress expected;
    };
    const Case cases[] = {
        {"plain URI", u"sip:a@h"_s, {{}, u"a"_s, u"h"_s, {}, {}}},
        {"unknown caller", u"\"unknown\" <sip:anon@h>"_s, {{}, u"anon"_s, u"h"_s, {}, {}}},
        {"unknown in any case", u"\"UnKnown\" <sip:anon@h>"_s, {{}, u"anon"_s, u"h"_s, {}, {}}},
        {"quoted name, port and parameters",
         u"\"Bob\" <sip:bob@h:5060;transport=tcp>"_s,
         {u"Bob"_s, u"bob"_s, u"h:5060"_s, u";transport=tcp"_s, {}}},
        {"unquoted name with blanks", u" A B <sip:x@h>"_s, {u"A B"_s, u"x"_s, u"h"_s, {}, {}}},
        {"name before a bare URI", u"Name sip:a@h"_s, {u"Name"_s, u"a"_s, u"h"_s, {}, {}}},
        {"angle brackets only", u"<sip:200@D>"_s, {{}, u"200"_s, u"D"_s, {}, {}}},
        {"extra after a comma", u"sip:a@h,b"_s, {{}, u"a"_s, u"h"_s, {}, u",b"_s}},
        {"comma inside parameters", u"sip:a@h;x=1,b"_s, {{}, u"a"_s, u"h"_s, u";x=1,b"_s, {}}},
        {"headers", u"sip:a@h?subject=x"_s, {{}, u"a"_s, u"h"_s, u"?subject=x"_s, {}}},
        {"semicolon before question mark", u"sip:a@h;x=1?y=2"_s, {{}, u"a"_s, u"h"_s, u";x=1?y=2"_s, {}}},
        {"semicolon wins over an earlier question mark", u"sip:a@h?y=2;x=1"_s, {{}, u"a"_s, u"h?y=2"_s, u";x=1"_s, {}}},
        {"no user", u"sip:h"_s, {{}, {}, u"h"_s, {}, {}}},
        {"number alone", u"200"_s, {{}, {}, u"200"_s, {}, {}}},
        {"no scheme", u"alice@h"_s, {{}, u"alice"_s, u"h"_s, {}, {}}},
        {"scheme in upper case is not found", u"SIP:200@h"_s, {{}, u"SIP:200"_s, u"h"_s, {}, {}}},
        {"semicolon in the user part", u"sip:a;b@h"_s, {{}, u"a;b"_s, u"h"_s, {}, {}}},
        {"one closing bracket dropped", u"<sip:a@h>>"_s, {{}, u"a"_s, u"h>"_s, {}, {}}},
        {"empty", u""_s, {}},
        // Names from the network: what is inside the quotes is the name, escapes undone, and
        // the address comes after it.
        {"quoted name keeps its angle bracket", u"\"<b>x</b>\" <sip:a@h>"_s, {u"<b>x</b>"_s, u"a"_s, u"h"_s, {}, {}}},
        {"escapes in a quoted name",
         u"\"say \\\"hi\\\" \\\\o/\" <sip:a@h>"_s,
         {u"say \"hi\" \\o/"_s, u"a"_s, u"h"_s, {}, {}}},
        {"address inside a quoted name",
         u"\"Bank sip:911@h;x\" <sip:a@evil>"_s,
         {u"Bank sip:911@h;x"_s, u"a"_s, u"evil"_s, {}, {}}},
        {"control characters in a quoted name",
         u"\" a\tb\u0007c\u001b[1m \" <sip:a@h>"_s,
         {u"a b c [1m"_s, u"a"_s, u"h"_s, {}, {}}},
        {"control characters in a bare name", u"A\u0007B\u0001 <sip:a@h>"_s, {u"A B"_s, u"a"_s, u"h"_s, {}, {}}},
        {"quote that never closes", u"\"Bob <sip:a@h>"_s, {u"Bob"_s, u"a"_s, u"h"_s, {}, {}}},
        {"quoted name without an address after it", u"\"sip:a@h\""_s, {{}, u"a"_s, u"h\""_s, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SipAddress address = ParseSipAddress(c.text);
        EXPECT_EQ(address.displayName, c.expected.displayName);
        EXPECT_EQ(address.user, c.expected.user);
        EXPECT_EQ(address.host, c.expected.host);
        EXPECT_EQ(address.parameters, c.expected.parameters);
        EXPECT_EQ(address.extra, c.expected.extra);
    }
}

TEST(SipAddressTest, FormatsWithEachSeparatorOnce)
{
    struct Case
    {
        const char *name;
        SipAddress address;
        QString expected;
    };
    const Case cases[] = {
        {"user and host", {{}, u"200"_s, u"D"_s, {}, {}}, u"<sip:200@D>"_s},
        {"display name", {u"Bob"_s, u"bob"_s, u"h"_s, {}, {}}, u"\"Bob\" <sip:bob@h>"_s},
        {"parsed parameters", {{}, u"a"_s, u"h"_s, u";transport=tcp"_s, {}}, u"<sip:a@h;transport=tcp>"_s},
        {"parameters without separator", {{}, u"a"_s, u"h"_s, u"transport=tcp"_s, {}}, u"<sip:a@h;transport=tcp>"_s},
        {"headers", {{}, u"a"_s, u"h"_s, u"?subject=x"_s, {}}, u"<sip:a@h?subject=x>"_s},
        {"parsed extra", {{}, u"a"_s, u"h"_s, {}, u",b"_s}, u"<sip:a@h>,b"_s},
        {"extra without separator", {{}, u"a"_s, u"h"_s, {}, u"b"_s}, u"<sip:a@h>,b"_s},
        {"no user", {{}, {}, u"h"_s, {}, {}}, u"<sip:h>"_s},
        {"quote in the name", {u"A \"B\" \\C"_s, u"a"_s, u"h"_s, {}, {}}, u"\"A \\\"B\\\" \\\\C\" <sip:a@h>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatSipAddress(c.address), c.expected);
    }
}

// Parse then format gives the address back, as call pickup relies on.
TEST(SipAddressTest, FormatsWhatItParsed)
{
    const QString texts[] = {
        u"<sip:200@D>"_s, u"\"Bob\" <sip:bob@h:5060;transport=tcp>"_s, u"<sip:a@h?subject=x>"_s,
        u"<sip:h>"_s,     u"\"A \\\"B\\\" \\\\C\" <sip:a@h>"_s,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(FormatSipAddress(ParseSipAddress(text)), text);
    }

    EXPECT_EQ(FormatSipAddress(ParseSipAddress(u"sip:a@h,b"_s)), u"<sip:a@h>,b"_s);

    SipAddress pickup = ParseSipAddress(u"<sip:200@pbx.example>"_s);
    pickup.user.prepend(u"**"_s);
    EXPECT_EQ(FormatSipAddress(pickup), u"<sip:**200@pbx.example>"_s);
}

TEST(SipAddressTest, RecognisesPhoneNumbers)
{
    struct Case
    {
        const char *name;
        QString text;
        bool expected;
    };
    const Case cases[] = {
        {"empty", u""_s, true},
        {"digits", u"0301234567"_s, true},
        {"separators", u"+49 (30) 123-45"_s, true},
        {"star and hash", u"*21#"_s, true},
        {"dots", u"1.2.3"_s, true},
        {"plus alone", u"+"_s, true},
        {"plus inside", u"49+1"_s, false},
        {"two plus signs", u"++49"_s, false},
        {"letters after a plus", u"+a"_s, false},
        {"name", u"alice"_s, false},
        {"letter at the end", u"12a"_s, false},
        {"tab is no blank", u"1\t2"_s, false},
        {"comma", u"12,3"_s, false},
        {"address", u"200@h"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPhoneNumber(c.text), c.expected);
    }
}

} // namespace
