#include "app/single_instance.h"

#include "tests/unit/qt_printers.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const char *ActionName(StartupAction action)
{
    switch (action) {
    case StartupAction::RunInstance: return "RunInstance";
    case StartupAction::EndQuietly: return "EndQuietly";
    case StartupAction::CloseRunning: return "CloseRunning";
    case StartupAction::ShowRunning: return "ShowRunning";
    case StartupAction::Forward: return "Forward";
    case StartupAction::ForwardAndShow: return "ForwardAndShow";
    }
    return "?";
}

QByteArray Header(quint32 request, quint32 length)
{
    QByteArray header(kInstanceHeaderSize, '\0');
    qToBigEndian<quint32>(request, header.data());
    qToBigEndian<quint32>(length, header.data() + 4);
    return header;
}

TEST(SingleInstanceTest, DecidesWhatAStartDoes)
{
    struct Case
    {
        const char *name;
        QString commandLine;
        bool running;
        bool silent;
        StartupAction expected;
    };
    const Case cases[] = {
        {"first start", u""_s, false, false, StartupAction::RunInstance},
        {"first start with a target", u"sip:alice@example.org"_s, false, false, StartupAction::RunInstance},
        {"first start hidden", u"/hidden"_s, false, false, StartupAction::RunInstance},
        {"first start minimized", u"/minimized"_s, false, true, StartupAction::RunInstance},
        {"exit starts nothing", u"/exit"_s, false, false, StartupAction::EndQuietly},
        {"answer starts nothing", u"/answer"_s, false, false, StartupAction::EndQuietly},
        {"hang-up-all starts nothing", u"/hangupall"_s, false, false, StartupAction::EndQuietly},
        {"other commands start", u"/hangupcalling"_s, false, false, StartupAction::RunInstance},
        {"commands are case-sensitive", u"/EXIT"_s, false, false, StartupAction::RunInstance},
        {"commands are whole texts", u"/exit "_s, false, false, StartupAction::RunInstance},
        {"exit closes the running one", u"/exit"_s, true, false, StartupAction::CloseRunning},
        {"exit closes even when silent", u"/exit"_s, true, true, StartupAction::CloseRunning},
        {"minimized leaves it alone", u"/minimized"_s, true, false, StartupAction::EndQuietly},
        {"hidden leaves it alone", u"/hidden"_s, true, false, StartupAction::EndQuietly},
        {"empty shows it", u""_s, true, false, StartupAction::ShowRunning},
        {"empty and silent: nothing", u""_s, true, true, StartupAction::EndQuietly},
        {"target forwarded", u"123"_s, true, false, StartupAction::ForwardAndShow},
        {"target forwarded silently", u"123"_s, true, true, StartupAction::Forward},
        {"answer forwarded", u"/answer"_s, true, false, StartupAction::ForwardAndShow},
        {"hang-up-all forwarded", u"/hangupall"_s, true, true, StartupAction::Forward},
        {"other case of exit forwarded", u"/Exit"_s, true, false, StartupAction::ForwardAndShow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ActionName(DecideStartup(c.commandLine, c.running, c.silent)), ActionName(c.expected));
    }
}

TEST(SingleInstanceTest, JoinsTheArgumentsIntoTheCommandLine)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString expected;
    };
    const Case cases[] = {
        {"none", {}, u""_s},
        {"one", {u"/exit"_s}, u"/exit"_s},
        {"link with blanks kept whole", {u"sip:a b@host"_s}, u"sip:a b@host"_s},
        {"several", {u"/dtmf:12"_s, u"x"_s}, u"/dtmf:12 x"_s},
        {"empty argument", {u""_s}, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandLineText(c.arguments), c.expected);
    }
}

TEST(SingleInstanceTest, NamesTheServerAfterThePathIgnoringCase)
{
    const QString name = SingleInstance::serverFileName(u"/opt/Halcyra/bin/halcyra"_s);
    EXPECT_TRUE(name.startsWith(u"halcyra-"_s));
    EXPECT_EQ(name.size(), 8 + 40);
    EXPECT_EQ(name, SingleInstance::serverFileName(u"/OPT/halcyra/bin/HALCYRA"_s));
    EXPECT_NE(name, SingleInstance::serverFileName(u"/opt/Halcyra/bin2/halcyra"_s));
    EXPECT_NE(name, SingleInstance::serverFileName(u"/opt/Halcyra/bin/halcyra2"_s));
    // Non-ASCII letters are folded too.
    EXPECT_EQ(SingleInstance::serverFileName(u"/home/Ä/halcyra"_s),
              SingleInstance::serverFileName(u"/home/ä/halcyra"_s));
    EXPECT_TRUE(
        SingleInstance::serverPath(u"/x/halcyra"_s).endsWith(u'/' + SingleInstance::serverFileName(u"/x/halcyra"_s)));
}

TEST(SingleInstanceTest, RequestsSurviveTheFrame)
{
    // A leading zero-width no-break space is text like any other, not a byte-order mark.
    const QString texts[] = {u""_s, u"sip:alice@example.org"_s, u"Zoë ☎ 😀"_s, QString(20000, u'€'), u"\uFEFF/exit"_s};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        const QByteArray frame = EncodeInstanceRequest(2, text);
        InstanceMessage message;
        qsizetype consumed = -1;
        ASSERT_EQ(DecodeInstanceRequest(frame, message, consumed), FrameStatus::Complete);
        EXPECT_EQ(consumed, frame.size());
        EXPECT_EQ(message.request, 2u);
        EXPECT_EQ(message.text, text);
    }
}

TEST(SingleInstanceTest, RefusesTextsLongerThanTheLimit)
{
    EXPECT_FALSE(EncodeInstanceRequest(1, QString(kInstanceTextLimit, u'a')).isEmpty());
    EXPECT_TRUE(EncodeInstanceRequest(1, QString(kInstanceTextLimit + 1, u'a')).isEmpty());
    // The limit counts bytes: 30000 three-byte characters are too many.
    EXPECT_TRUE(EncodeInstanceRequest(1, QString(30000, u'€')).isEmpty());
}

TEST(SingleInstanceTest, ReadsFramesFromAStream)
{
    const QByteArray complete = EncodeInstanceRequest(1, u"123"_s);
    struct Case
    {
        const char *name;
        QByteArray buffer;
        FrameStatus expected;
        qsizetype consumed;
    };
    const Case cases[] = {
        {"empty", {}, FrameStatus::Incomplete, 0},
        {"part of the header", complete.left(5), FrameStatus::Incomplete, 0},
        {"header only", complete.left(8), FrameStatus::Incomplete, 0},
        {"part of the text", complete.left(10), FrameStatus::Incomplete, 0},
        {"exact", complete, FrameStatus::Complete, complete.size()},
        {"followed by the next", complete + complete, FrameStatus::Complete, complete.size()},
        {"length at the limit, text still coming", Header(1, kInstanceTextLimit), FrameStatus::Incomplete, 0},
        {"length over the limit", Header(1, kInstanceTextLimit + 1), FrameStatus::Malformed, 0},
        {"huge length", Header(1, 0xFFFFFFFFu), FrameStatus::Malformed, 0},
        {"invalid UTF-8", Header(1, 2) + QByteArray("\xC3\x28", 2), FrameStatus::Malformed, 0},
        {"cut UTF-8 sequence", Header(1, 1) + QByteArray("\xE2", 1), FrameStatus::Malformed, 0},
        {"overlong encoding", Header(1, 2) + QByteArray("\xC0\xAF", 2), FrameStatus::Malformed, 0},
        {"zero character", Header(1, 3) + QByteArray("a\0b", 3), FrameStatus::Malformed, 0},
        {"unknown request code still a frame", Header(77, 0), FrameStatus::Complete, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InstanceMessage message;
        qsizetype consumed = -1;
        EXPECT_EQ(DecodeInstanceRequest(c.buffer, message, consumed), c.expected);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(SingleInstanceTest, AnswersAreSignedBigEndian)
{
    EXPECT_EQ(EncodeInstanceAnswer(1), QByteArray("\0\0\0\1", 4));
    EXPECT_EQ(EncodeInstanceAnswer(-1), QByteArray("\xFF\xFF\xFF\xFF", 4));
}

} // namespace
