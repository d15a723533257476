/*
 * Tests the text helpers that interpret engine reports: whether a message-summary body says
 * messages are waiting, whether a content type is plain text, how a remote address becomes a
 * conversation key or a transfer target, and how transfer progress is worded. All of these are
 * pure functions of their inputs and settings, checked through tables of cases.
 */
#include "sip/engine_reports.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(MessageSummary, DecidesByTheMessagesWaitingLine)
{
    struct Case
    {
        const char *name;
        QString type;
        QByteArray body;
        // `nullopt` means no decision: wrong content type, no body or no `Messages-Waiting` line.
        // A found line whose value is not yes gives false.
        std::optional<bool> waiting;
    };
    const QString summary = u"application/simple-message-summary"_s;
    // The header name is matched without regard to case or blanks, and the first such line
    // decides. An empty content type is accepted, but a non-empty one must match exactly, case
    // included.
    const Case cases[] = {
        {"yes", summary, "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n", true},
        {"no", summary, "Messages-Waiting: no\r\n", false},
        {"any case, blanks", summary, "messages-waiting :   YES  \r\n", true},
        {"first line decides", summary, "Messages-Waiting: no\r\nMessages-Waiting: yes\r\n", false},
        {"later line", summary, "Message-Account: sip:*97@pbx\r\nMessages-Waiting: yes\r\n", true},
        {"other value", summary, "Messages-Waiting: maybe\r\n", false},
        {"no content type", {}, "Messages-Waiting: yes\r\n", true},
        {"other type", u"text/plain"_s, "Messages-Waiting: yes\r\n", std::nullopt},
        {"type case matters", u"Application/Simple-Message-Summary"_s, "Messages-Waiting: yes\r\n", std::nullopt},
        {"no body", summary, {}, std::nullopt},
        {"no such line", summary, "Voice-Message: 1/0\r\n", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseMessageSummary(c.type, c.body), c.waiting) << c.name;
}

TEST(MessageContent, OnlyPlainTextIsShown)
{
    EXPECT_TRUE(IsPlainTextMessage(u"text/plain"_s));
    EXPECT_TRUE(IsPlainTextMessage(u"text/plain;charset=UTF-8"_s));
    // Parameters after `;` are ignored, and the type is matched in any case with blanks allowed
    // around the `;`.
    EXPECT_TRUE(IsPlainTextMessage(u"Text/Plain ; charset=utf-8"_s));
    EXPECT_FALSE(IsPlainTextMessage(u"text/html"_s));
    EXPECT_FALSE(IsPlainTextMessage(u"application/im-iscomposing+xml"_s));
    EXPECT_FALSE(IsPlainTextMessage(u"message/cpim"_s));
    EXPECT_FALSE(IsPlainTextMessage({}));
}

TEST(ReportAddresses, ConversationAndTransferTargets)
{
    // `none` keeps the defaults, so there is no account domain to compare against; `configured`
    // supplies account id 2 and a domain.
    AppSettings none;
    AppSettings configured;
    configured.accountId = 2;
    configured.account.domain = u"pbx.example"_s;
    struct Case
    {
        const char *name;
        const AppSettings &settings;
        QString address;
        QString conversation;
        QString target;
    };
    const Case cases[] = {
        {"own domain", configured, u"\"Bob\" <sip:bob@pbx.example>"_s, u"bob@pbx.example"_s, u"bob"_s},
        {"domain case", configured, u"<sip:bob@PBX.example>"_s, u"bob@PBX.example"_s, u"bob"_s},
        {"other domain", configured, u"sip:bob@other.example"_s, u"bob@other.example"_s, u"bob@other.example"_s},
        {"IPv4 host", configured, u"<sip:bob@10.0.0.5:5070>"_s, u"bob@pbx.example"_s, u"bob@10.0.0.5:5070"_s},
        {"no user: no party of the domain", configured, u"<sip:10.0.0.5>"_s, u"10.0.0.5"_s, u"10.0.0.5"_s},
        {"own domain on another port", configured, u"<sip:bob@pbx.example:5070>"_s, u"bob@pbx.example"_s,
         u"bob@pbx.example:5070"_s},
        {"no account", none, u"<sip:bob@10.0.0.5>"_s, u"bob@10.0.0.5"_s, u"bob@10.0.0.5"_s},
        {"no account, no user", none, u"sip:host.example"_s, u"host.example"_s, u"host.example"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NormalizeMessageAddress(c.address, c.settings), c.conversation) << c.name;
        EXPECT_EQ(TransferTargetText(c.address, c.settings), c.target) << c.name;
    }
}

TEST(TransferStatus, TextNamesTheTransferAndTheFinalReport)
{
    EXPECT_EQ(TransferStatusText(u"Trying"_s, false), u"Call Transfer: Trying"_s);
    // The final flag appends a marker after the status text.
    EXPECT_EQ(TransferStatusText(u"Busy Here"_s, true), u"Call Transfer: Busy Here [Final]"_s);
}

} // namespace
