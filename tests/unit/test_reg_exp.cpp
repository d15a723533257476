#include "sip/reg_exp.h"

#include "tests/unit/qt_printers.h"

#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Marks a match group that took no part in the match.
const QString kNone = u"<none>"_s;

struct MatchCase
{
    const char *name;
    QString pattern;
    QString text;
    bool matches;
    // The text of the whole match and of each group, when it matches.
    QString whole;
    QStringList groups;
};

QString Captured(const QString &text, const RegExp::Capture &capture)
{
    if (capture.start < 0)
        return kNone;
    return text.sliced(capture.start, capture.end - capture.start);
}

void ExpectMatches(const MatchCase &c)
{
    SCOPED_TRACE(c.name);
    const std::optional<RegExp> regExp = RegExp::compile(c.pattern);
    ASSERT_TRUE(regExp.has_value()) << c.pattern.toStdString();
    std::vector<RegExp::Capture> groups;
    RegExp::Capture whole;
    ASSERT_EQ(regExp->match(c.text, &groups, &whole), c.matches);
    if (!c.matches)
        return;
    EXPECT_EQ(Captured(c.text, whole), c.whole);
    ASSERT_EQ(int(groups.size()), regExp->groupCount());
    QStringList texts;
    for (const RegExp::Capture &group : groups)
        texts.append(Captured(c.text, group));
    EXPECT_EQ(texts, c.groups);
}

TEST(RegExpTest, MatchesCharactersAndSets)
{
    const MatchCase cases[] = {
        {"literal found anywhere", u"abc"_s, u"xxabcxx"_s, true, u"abc"_s, {}},
        {"literal missing", u"abc"_s, u"ab"_s, false, {}, {}},
        {"case-sensitive", u"abc"_s, u"ABC"_s, false, {}, {}},
        {"dot takes one character", u"a.c"_s, u"abc"_s, true, u"abc"_s, {}},
        {"dot needs a character", u"a.c"_s, u"ac"_s, false, {}, {}},
        {"set", u"[abc]+"_s, u"xxbcaz"_s, true, u"bca"_s, {}},
        {"range", u"[a-c]+"_s, u"dcbad"_s, true, u"cba"_s, {}},
        {"negated set", u"[^0-9]+"_s, u"12ab34"_s, true, u"ab"_s, {}},
        {"tab in a set", u"[\\t]"_s, u"a\tb"_s, true, u"\t"_s, {}},
        {"escaped dash in a set", u"[a\\-z]+"_s, u"xy-az"_s, true, u"-az"_s, {}},
        {"trailing dash in a set", u"[a-]+"_s, u"x-a"_s, true, u"-a"_s, {}},
        {"bracket outside a set", u"a]"_s, u"a]"_s, true, u"a]"_s, {}},
        {"non-ASCII", u"\u00e9."_s, u"x\u00e9a"_s, true, u"\u00e9a"_s, {}},
        {"alternation", u"ab|cd"_s, u"xcd"_s, true, u"cd"_s, {}},
        {"alternation in a group", u"a(b|c)d"_s, u"acd"_s, true, u"acd"_s, {}},
    };
    for (const MatchCase &c : cases)
        ExpectMatches(c);
}

TEST(RegExpTest, NumbersMatchGroupsByOpeningBrace)
{
    const MatchCase cases[] = {
        {"parentheses do not capture", u"(ab)+"_s, u"ababx"_s, true, u"abab"_s, {}},
        {"last pass of a repeated group", u"{ab}+"_s, u"ababx"_s, true, u"abab"_s, {u"ab"_s}},
        {"nested groups", u"{a{b}}{c}"_s, u"abc"_s, true, u"abc"_s, {u"ab"_s, u"b"_s, u"c"_s}},
        {"group in the branch not taken", u"{a}|{b}"_s, u"b"_s, true, u"b"_s, {kNone, u"b"_s}},
        {"empty group", u"^{}....*$"_s, u"1234"_s, true, u"1234"_s, {u""_s}},
        {"optional group skipped", u"({0})?..."_s, u"123"_s, true, u"123"_s, {kNone}},
    };
    for (const MatchCase &c : cases)
        ExpectMatches(c);
}

TEST(RegExpTest, RepeatsGreedilyOrLazily)
{
    const MatchCase cases[] = {
        {"greedy star", u"<.*>"_s, u"<abc><def>"_s, true, u"<abc><def>"_s, {}},
        {"lazy star", u"<.*?>"_s, u"<abc><def>"_s, true, u"<abc>"_s, {}},
        {"greedy plus", u"a+"_s, u"aaa"_s, true, u"aaa"_s, {}},
        {"lazy plus", u"a+?"_s, u"aaa"_s, true, u"a"_s, {}},
        {"greedy optional", u"a?"_s, u"a"_s, true, u"a"_s, {}},
        {"lazy optional", u"a??"_s, u"a"_s, true, u""_s, {}},
        {"plus needs one", u"ba+"_s, u"b"_s, false, {}, {}},
        {"lazy star still reaches the rest", u"{a*?}b"_s, u"aab"_s, true, u"aab"_s, {u"aa"_s}},
        {"greedy first group", u"{a*}{a*}"_s, u"aaa"_s, true, u"aaa"_s, {u"aaa"_s, u""_s}},
        {"lazy first group", u"{a*?}{a*}"_s, u"aaa"_s, true, u"aaa"_s, {u""_s, u"aaa"_s}},
        {"loop over empty text", u"(a*)*b"_s, u"aaab"_s, true, u"aaab"_s, {}},
        {"empty loop ends", u"(a*)*"_s, u"b"_s, true, u""_s, {}},
        {"empty alternative in a loop", u"(a|)*b"_s, u"aab"_s, true, u"aab"_s, {}},
        {"plus of empty group", u"x()+y"_s, u"xy"_s, true, u"xy"_s, {}},
        // A pass that consumes nothing is given up, so the group never captures.
        {"star of empty capture", u"{}*x"_s, u"x"_s, true, u"x"_s, {kNone}},
    };
    for (const MatchCase &c : cases)
        ExpectMatches(c);
}

TEST(RegExpTest, NegatesBackReferencesAndAnchors)
{
    const MatchCase cases[] = {
        {"negation refuses", u"a!b"_s, u"ab"_s, false, {}, {}},
        {"negation consumes nothing", u"a!b"_s, u"ac"_s, true, u"a"_s, {}},
        {"negation then more", u"a!b."_s, u"ac"_s, true, u"ac"_s, {}},
        {"negated group", u"^!(12)\\d+$"_s, u"123"_s, false, {}, {}},
        {"negated group passes", u"^!(12)\\d+$"_s, u"132"_s, true, u"132"_s, {}},
        {"double negation looks ahead", u"!!a."_s, u"ba"_s, true, u"a"_s, {}},
        {"negation leaves no capture", u"!{b}{.}"_s, u"a"_s, true, u"a"_s, {kNone, u"a"_s}},
        {"back reference", u"{a+}b\\0"_s, u"aabaa"_s, true, u"aabaa"_s, {u"aa"_s}},
        {"back reference repeats a character", u"{.}\\0"_s, u"abccd"_s, true, u"cc"_s, {u"c"_s}},
        {"back reference before its group", u"\\0{a}"_s, u"aa"_s, false, {}, {}},
        {"start anchor", u"^ab"_s, u"cab"_s, false, {}, {}},
        {"end anchor refuses", u"ab$"_s, u"abc"_s, false, {}, {}},
        {"end anchor", u"ab$"_s, u"cab"_s, true, u"ab"_s, {}},
        {"empty text", u"^$"_s, u""_s, true, u""_s, {}},
        {"not empty text", u"^$"_s, u"a"_s, false, {}, {}},
        {"escaped dollar is a character", u"^\\$"_s, u"$1"_s, true, u"$"_s, {}},
    };
    for (const MatchCase &c : cases)
        ExpectMatches(c);
}

TEST(RegExpTest, ExpandsAbbreviationsAndEscapes)
{
    const MatchCase cases[] = {
        {"alphanumeric", u"\\a+"_s, u"--a1B--"_s, true, u"a1B"_s, {}},
        {"blank", u"\\b+"_s, u"x \t y"_s, true, u" \t "_s, {}},
        {"alphabetic", u"\\c+"_s, u"12abC34"_s, true, u"abC"_s, {}},
        {"digit", u"\\d+"_s, u"ab123"_s, true, u"123"_s, {}},
        {"hex digit", u"\\h+"_s, u"xyz0fAg"_s, true, u"0fA"_s, {}},
        {"carriage return first", u"\\n"_s, u"a\r\nb"_s, true, u"\r"_s, {}},
        {"line feed", u"\\n"_s, u"a\nb"_s, true, u"\n"_s, {}},
        {"CR LF as one line break", u"^a\\n$"_s, u"a\r\n"_s, true, u"a\r\n"_s, {}},
        {"double-quoted string", u"\\q"_s, u"say \"hi\" now"_s, true, u"\"hi\""_s, {}},
        {"single-quoted string", u"\\q"_s, u"x 'ok'"_s, true, u"'ok'"_s, {}},
        {"word", u"\\w"_s, u"12 abc"_s, true, u"abc"_s, {}},
        {"integer", u"\\z"_s, u"ab 123 c"_s, true, u"123"_s, {}},
        {"abbreviations add no group", u"{\\z}\\w"_s, u"12ab"_s, true, u"12ab"_s, {u"12"_s}},
        {"escaped dot", u"\\."_s, u"a.b"_s, true, u"."_s, {}},
        {"escaped star", u"a\\*"_s, u"a*"_s, true, u"a*"_s, {}},
        {"escaped braces", u"\\{\\}"_s, u"{}"_s, true, u"{}"_s, {}},
        {"t outside a set is a letter", u"\\t"_s, u"\tt"_s, true, u"t"_s, {}},
        {"answer-after header",
         u"answer-after={[0-9]+}"_s,
         u"<sip:x>;answer-after=3"_s,
         true,
         u"answer-after=3"_s,
         {u"3"_s}},
    };
    for (const MatchCase &c : cases)
        ExpectMatches(c);
}

TEST(RegExpTest, RefusesMalformedPatterns)
{
    const QString patterns[] = {
        u"*a"_s, u"+"_s,   u"a**"_s,   u"a*??"_s, u"a?*"_s,    u"(a"_s,     u"a)"_s,  u"{a"_s,
        u"a}"_s, u"(a}"_s, u"\\"_s,    u"!"_s,    u"a!"_s,     u"!*"_s,     u"(!)"_s, u"["_s,
        u"[]"_s, u"[^]"_s, u"[z-a]"_s, u"[a\\"_s, u"\\1{a}"_s, u"{a}\\1"_s,
    };
    for (const QString &pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        EXPECT_FALSE(RegExp::compile(pattern).has_value());
    }
    for (const QString &pattern : {u""_s, u"()"_s, u"{}"_s, u"(|)"_s, u"^^a"_s, u"[-]"_s}) {
        SCOPED_TRACE(pattern.toStdString());
        EXPECT_TRUE(RegExp::compile(pattern).has_value());
    }
}

// Patterns come from settings and texts from the network: neither may hang or overflow the
// stack. Running out of steps counts as no match.
TEST(RegExpTest, EndsQuicklyOnHostileInput)
{
    struct Case
    {
        const char *name;
        QString pattern;
        QString text;
    };
    const Case cases[] = {
        {"nested repeats", u"(a+)+b"_s, QString(40, u'a')},
        {"overlapping repeats", u"(x+x+)+y"_s, QString(40, u'x')},
        {"repeated abbreviations", u"^(\\z)*$"_s, QString(40, u'1') + u'x'},
        {"back references", u"{.*}{.*}{.*}\\0\\1\\2x"_s, QString(300, u'a')},
        {"long text searched", u".*x"_s, QString(1'000'000, u'a')},
        {"negations in a loop", u"(!(a*b).)*c"_s, QString(2000, u'a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RegExp> regExp = RegExp::compile(c.pattern);
        ASSERT_TRUE(regExp.has_value());
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(regExp->match(c.text));
        EXPECT_LT(timer.elapsed(), 2000);
    }
}

TEST(RegExpTest, BoundsNesting)
{
    const int deep = 200'000;
    EXPECT_FALSE(RegExp::compile(QString(deep, u'(') + u'a' + QString(deep, u')')).has_value());
    EXPECT_FALSE(RegExp::compile(QString(deep, u'{') + u'a' + QString(deep, u'}')).has_value());
    EXPECT_FALSE(RegExp::compile(QString(deep, u'!') + u'a').has_value());

    const int allowed = RegExp::kMaxNesting;
    const std::optional<RegExp> nested = RegExp::compile(QString(allowed, u'(') + u'a' + QString(allowed, u')'));
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(nested->match(u"a"_s));

    // Length alone is no nesting: a long flat pattern compiles and matches.
    const QString flat(50'000, u'a');
    const std::optional<RegExp> longPattern = RegExp::compile(flat);
    ASSERT_TRUE(longPattern.has_value());
    EXPECT_TRUE(longPattern->match(flat));
}

} // namespace
