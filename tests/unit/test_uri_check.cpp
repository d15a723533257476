/*
 * Tests IsValidSipUri, the check on call targets, and runs the destination builders against it.
 * Tables of accepted and refused texts cover bare SIP and tel URIs, bracketed forms with display
 * names and trailing parameters, hosts, ports, escapes and control characters. FixedEngine answers
 * the engine queries with fixed values, so PrepareDestination, ResolveDestination and BuildSipUri
 * run without a live engine. Their output is fed back to IsValidSipUri to show that the URIs the
 * phone builds itself pass the check.
 */
#include "sip/destination.h"
#include "sip/uri_check.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A name for the trace and the text to check.
struct Case
{
    const char *name;
    QString uri;
};

TEST(UriCheckTest, AcceptsValidCallTargets)
{
    // Accepted forms: the scheme in any case; optional angle brackets, with an optional quoted or
    // token display name before them and generic parameters after them; a user with an optional
    // password; a host as a name, IPv4 or bracketed IPv6; a port from 1 to 65535; URI parameters;
    // and headers. Blanks are allowed only outside the brackets, and non-ASCII only in the display
    // name. A tel URI is either global with a leading + or local with a phone-context.
    const Case cases[] = {
        {"user and host", u"sip:alice@example.com"_s},
        {"host alone", u"sip:example.com"_s},
        {"sips", u"sips:alice@example.com"_s},
        {"scheme in upper case", u"SIP:200@pbx.example"_s},
        {"angle brackets", u"<sip:200@pbx.example>"_s},
        {"single-label numeric host", u"<sip:1234>"_s},
        {"host with hyphen and final dot", u"sip:a@my-pbx.example."_s},
        {"IPv4 host with port", u"<sip:192.168.1.20:5070>"_s},
        {"IPv4 with leading zero", u"<sip:bob@192.168.1.020>"_s},
        {"three numeric labels", u"<sip:1.2.3>"_s},
        {"IPv6 host", u"<sip:bob@[2001:db8::1]>"_s},
        {"IPv6 host with port", u"<sip:bob@[::1]:5070>"_s},
        {"IPv6 with IPv4 tail", u"sip:bob@[::ffff:192.0.2.1]"_s},
        {"port 1", u"sip:a@h:1"_s},
        {"port 65535", u"sip:a@h:65535"_s},
        {"transport parameter", u"<sip:200@pbx.example;transport=tcp>"_s},
        {"TLS over IPv6 with port", u"<sip:bob@[::1]:5061;transport=tls>"_s},
        {"parameter without value", u"sip:a@h;lr"_s},
        {"several parameters", u"sip:a@h;user=phone;maddr=10.0.0.1;x=[a]/:&+$"_s},
        {"escaped parameter", u"sip:a@h;x=%20y"_s},
        {"headers", u"sip:a@h?subject=hi&priority=urgent"_s},
        {"header with empty value", u"sip:a@h?subject="_s},
        {"parameters then headers", u"sip:a@h;transport=udp?subject=x"_s},
        {"password", u"sip:alice:secret@h"_s},
        {"empty password", u"sip:alice:@h"_s},
        {"user-unreserved characters", u"sip:a&=+$,;?/b@h"_s},
        {"marks in the user", u"sip:-_.!~*'()@h"_s},
        {"escaped user", u"sip:a%40b@h"_s},
        {"star code with hash", u"<sip:*21#@pbx.example>"_s},
        {"comma first in the user", u"<sip:,123@pbx.example>"_s},
        {"comma last in the user", u"<sip:123,@pbx.example>"_s},
        {"plus in the user", u"<sip:+49301234@pbx.example>"_s},
        {"quoted display name", u"\"Bob\" <sip:bob@h:5060;transport=tcp>"_s},
        {"empty quoted name", u"\"\" <sip:bob@h>"_s},
        {"escaped quote and backslash", u"\"A \\\"B\\\" \\\\C\" <sip:a@h>"_s},
        {"quoted name with angle brackets", u"\"a<b>c\" <sip:a@h>"_s},
        {"quoted name beyond ASCII", u"\"J\u00f6rg M\u00fcller\" <sip:j@h>"_s},
        {"token words", u"Bob Smith <sip:b@h>"_s},
        {"token characters", u"a-b.c!d%e*f_g+h`i'j~k <sip:b@h>"_s},
        {"word beyond ASCII", u"J\u00f6rg <sip:j@h>"_s},
        {"name right before the bracket", u"Bob<sip:b@h>"_s},
        {"blanks around", u"  <sip:b@h>  "_s},
        {"tag after the bracket", u"<sip:b@h>;tag=abc123"_s},
        {"generic parameters after the bracket", u"\"B\" <sip:b@h> ; tag = x ;lr; q=\"a b\""_s},
        {"host value after the bracket", u"<sip:b@h>;received=[::1]"_s},
        {"global tel", u"tel:+1-201-555-0123"_s},
        {"tel in brackets", u"<tel:+49(30)123.45>"_s},
        {"tel with extension", u"tel:+1-201-555-0123;ext=1234"_s},
        {"tel with subaddress", u"tel:+1201;isub=12/3:a"_s},
        {"tel with parameter", u"tel:+1201;x-custom=a%20b;flag"_s},
        {"local tel with domain context", u"tel:7042;phone-context=example.com"_s},
        {"local tel with number context", u"tel:863-1234;phone-context=+1-914-555"_s},
        {"local tel with star and hash", u"TEL:*21#;Phone-Context=pbx.example"_s},
        {"named tel", u"\"Office\" <tel:+1201>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(IsValidSipUri(c.uri)) << c.uri.toStdString();
    }
}

TEST(UriCheckTest, RefusesInvalidTargets)
{
    // Each row breaks one rule: control characters anywhere, NUL and C1 included; malformed
    // escapes; hyphens at label edges, empty labels or underscores in a host; IPv4 parts above 255
    // or of four digits; ports outside 1 to 65535, signed or padded; IPv6 without brackets, with a
    // zone, or with IPv4 inside them; empty or incomplete parameters and headers; and stray
    // brackets or text after them. For tel, a local number needs exactly one phone-context and a
    // global number takes none.
    const Case cases[] = {
        {"empty", u""_s},
        {"no scheme", u"alice@h"_s},
        {"number alone", u"200"_s},
        {"other scheme", u"http://example.com"_s},
        {"scheme alone", u"sip:"_s},
        {"empty host", u"sip:alice@"_s},
        {"empty host with port", u"sip:alice@:5060"_s},
        {"lone at sign", u"sip:@"_s},
        {"empty user", u"<sip:@pbx.example>"_s},
        {"two at signs", u"sip:a@b@h"_s},
        {"blank in the user", u"<sip:+49 30@pbx.example>"_s},
        {"blank in a bare URI", u"sip:a@h x"_s},
        {"leading blank in a bare URI", u" sip:a@h"_s},
        {"tab", u"sip:a@h\t"_s},
        {"newline", u"sip:a@h\r\nVia: x"_s},
        {"NUL", QString(u"sip:a@h\0x"_s)},
        {"DEL", u"sip:a\u007f@h"_s},
        {"C1 control", u"sip:a@h;x=\u0085"_s},
        {"tab in the display name", u"\"a\tb\" <sip:a@h>"_s},
        {"letters beyond ASCII in the user", u"<sip:j\u00f6rg@pbx.example>"_s},
        {"lone surrogate", u"\"a"_s + QChar(0xD800) + u"\" <sip:a@h>"_s},
        {"bad escape", u"sip:a%4@h"_s},
        {"escape without digits", u"sip:a%@h"_s},
        {"non-hex escape", u"sip:a%zz@h"_s},
        {"colon in the password", u"sip:a:b:c@h"_s},
        {"bracket in the user", u"sip:a[b@h"_s},
        {"host starting with a hyphen", u"sip:a@-h.example"_s},
        {"label ending with a hyphen", u"sip:a@h-.example"_s},
        {"empty label", u"sip:a@h..example"_s},
        {"dot alone", u"sip:a@."_s},
        {"underscore in the host", u"sip:a@my_pbx"_s},
        {"IPv4 part above 255", u"sip:a@192.168.1.256"_s},
        {"IPv4 part of four digits", u"sip:a@192.168.1.0020"_s},
        {"port 0", u"sip:a@h:0"_s},
        {"port 65536", u"sip:a@h:65536"_s},
        {"long port", u"sip:a@h:000005060"_s},
        {"empty port", u"sip:a@h:"_s},
        {"port with a letter", u"sip:a@h:50a"_s},
        {"signed port", u"sip:a@h:+5060"_s},
        {"two ports", u"sip:a@h:1:2"_s},
        {"IPv6 without brackets", u"sip:a@2001:db8::1"_s},
        {"unclosed IPv6 bracket", u"sip:a@[::1"_s},
        {"bad IPv6 address", u"sip:a@[::g]"_s},
        {"IPv6 with too many groups", u"sip:a@[1:2:3:4:5:6:7:8:9]"_s},
        {"IPv4 in brackets", u"sip:a@[192.168.1.1]"_s},
        {"IPv6 zone", u"sip:a@[fe80::1%25eth0]"_s},
        {"blank in IPv6 brackets", u"sip:a@[ ::1]"_s},
        {"empty brackets", u"sip:a@[]"_s},
        {"text after IPv6 bracket", u"sip:a@[::1]x"_s},
        {"empty parameter", u"sip:a@h;"_s},
        {"parameter without name", u"sip:a@h;=x"_s},
        {"parameter with empty value", u"sip:a@h;x="_s},
        {"parameter with two equals", u"sip:a@h;x=a=b"_s},
        {"quote in a parameter", u"sip:a@h;x=\"y\""_s},
        {"empty headers", u"sip:a@h?"_s},
        {"header without value sign", u"sip:a@h?subject"_s},
        {"header without name", u"sip:a@h?=x"_s},
        {"empty header", u"sip:a@h?a=b&"_s},
        {"semicolon in a header", u"sip:a@h?a=b;c"_s},
        {"unclosed bracket", u"<sip:a@h"_s},
        {"closing bracket alone", u"sip:a@h>"_s},
        {"two closing brackets", u"<sip:a@h>>"_s},
        {"two opening brackets", u"<<sip:a@h>"_s},
        {"empty brackets around nothing", u"<>"_s},
        {"display name without brackets", u"Bob sip:b@h"_s},
        {"unclosed quoted name", u"\"Bob <sip:b@h>"_s},
        {"words after the quoted name", u"\"Bob\" Smith <sip:b@h>"_s},
        {"colon in an unquoted name", u"Bob: <sip:b@h>"_s},
        {"escaped letter beyond ASCII", u"\"\\\u00f6\" <sip:b@h>"_s},
        {"text after the bracket", u"<sip:a@h> x"_s},
        {"comma after the bracket", u"<sip:a@h>,b"_s},
        {"empty parameter after the bracket", u"<sip:a@h>;"_s},
        {"parameter without value after the bracket", u"<sip:a@h>;tag="_s},
        {"unclosed quoted value after the bracket", u"<sip:a@h>;x=\"y"_s},
        {"blank inside the brackets", u"< sip:a@h>"_s},
        {"tel without digits", u"tel:+"_s},
        {"tel with separators only", u"tel:+-."_s},
        {"tel with letters", u"tel:+1abc"_s},
        {"local tel without context", u"tel:1234"_s},
        {"global tel with context", u"tel:+1234;phone-context=example.com"_s},
        {"two contexts", u"tel:1234;phone-context=a.example;phone-context=b.example"_s},
        {"bad context", u"tel:1234;phone-context=-bad"_s},
        {"empty extension", u"tel:+1234;ext="_s},
        {"extension with letters", u"tel:+1234;ext=12a"_s},
        {"empty subaddress", u"tel:+1234;isub="_s},
        {"tel with a host", u"tel:+1234@h"_s},
        {"tel with headers", u"tel:+1234?subject=x"_s},
        {"tel with blank", u"tel:+1 234"_s},
        {"tel parameter name with underscore", u"tel:+1234;a_b=c"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IsValidSipUri(c.uri)) << c.uri.toStdString();
    }
}

// Answers every engine query with fixed values: always running, main account 0, local account 1
// only when asked for, TCP as chosen, and never TLS.
class FixedEngine : public EngineQuery
{
public:
    FixedEngine(bool local, bool tcp)
        : m_local(local)
        , m_tcp(tcp)
    { }

    bool isRunning() const override { return true; }
    int mainAccountId() const override { return 0; }
    int localAccountId() const override { return m_local ? 1 : -1; }
    bool hasTcpTransport() const override { return m_tcp; }
    bool hasTlsTransport() const override { return false; }

private:
    bool m_local;
    bool m_tcp;
};

// What the phone builds from dialed text, for the call and (with its transport) for the engine.
TEST(UriCheckTest, AcceptsWhatThePhoneBuilds)
{
    struct Dialed
    {
        const char *name;
        QString text;
        bool takeAsIs;
        bool localAccount;
        bool valid;
    };
    // takeAsIs passes the text through without building, localAccount decides whether
    // localAccountId reports account 1 or none, and valid is the expected verdict on both the
    // prepared and the resolved URI.
    const Dialed cases[] = {
        {"number with separators", u"+49 (30) 123-45"_s, false, true, true},
        {"short number", u"112"_s, false, true, true},
        {"name", u"alice"_s, false, true, true},
        {"star code", u"*21#"_s, false, true, true},
        {"pending DTMF removed", u"1234,5,67"_s, false, true, true},
        {"comma first", u",123"_s, false, true, true},
        {"address", u"alice@sip.example.org"_s, false, true, true},
        {"address with port", u"sip:bob@127.0.0.1:5070"_s, false, true, true},
        {"IPv4 through the local account", u"192.168.1.20"_s, false, true, true},
        {"IPv4 with a port", u"192.168.1.20:5070"_s, false, true, true},
        {"IPv4 without a local account", u"192.168.1.20"_s, false, false, true},
        {"localhost", u"alice@LocalHost"_s, false, true, true},
        {"IPv6 host", u"bob@[2001:db8::1]:5070"_s, false, true, true},
        {"full address with a name", u"Bob <sip:b@h>"_s, false, true, true},
        {"full address with a quoted name", u"\"Bob B\" <sip:b@h;transport=udp>"_s, false, true, true},
        {"upper-case scheme", u"SIP:200"_s, false, true, true},
        {"taken as is", u"200,1"_s, true, true, true},
        {"taken as is with a blank", u"+49 30"_s, true, true, false},
        {"letters beyond ASCII", u"j\u00f6rg"_s, false, true, false},
    };
    // Account 1 on pbx.example over TCP; as BuildSipUri shows below, a bare number gets this
    // domain and the TCP transport.
    AppSettings settings;
    settings.accountId = 1;
    settings.account.domain = u"pbx.example"_s;
    settings.account.transport = u"tcp"_s;
    for (const Dialed &c : cases) {
        SCOPED_TRACE(c.name);
        const FixedEngine engine(c.localAccount, true);
        const PreparedDestination prepared = PrepareDestination(c.text, c.takeAsIs, settings, engine);
        EXPECT_EQ(IsValidSipUri(prepared.uri), c.valid) << prepared.uri.toStdString();
        const ResolvedDestination resolved = ResolveDestination(prepared.uri, settings, engine);
        // Resolution must succeed for every row, the invalid ones included, so only the validity
        // check tells the rows apart.
        ASSERT_TRUE(resolved.ok);
        // The resolved URI comes back as UTF-8 bytes; decoding it checks the form the engine
        // receives, transport included, and not just the prepared text.
        EXPECT_EQ(IsValidSipUri(QString::fromUtf8(resolved.uri)), c.valid) << resolved.uri.toStdString();
    }
}

TEST(UriCheckTest, TransportParameterKeepsItValid)
{
    AppSettings settings;
    settings.accountId = 1;
    settings.account.domain = u"pbx.example"_s;
    settings.account.transport = u"tcp"_s;
    const FixedEngine engine(true, true);
    // With these arguments, the number 200 takes the account domain and, since the settings ask
    // for TCP and the engine has it, a transport parameter inside the brackets.
    const QString uri = BuildSipUri(u"200"_s, false, {}, false, settings, engine);
    EXPECT_EQ(uri, u"<sip:200@pbx.example;transport=tcp>"_s);
    EXPECT_TRUE(IsValidSipUri(uri));
}

} // namespace
