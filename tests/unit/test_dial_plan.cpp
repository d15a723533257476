#include "sip/dial_plan.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(DialRuleTest, TranslatesRulesToPatterns)
{
    struct Case
    {
        const char *name;
        QString rule;
        QString pattern;
        QStringList replacements;
    };
    const Case cases[] = {
        {"prefix replaced", u"<0:+49>xxxxxx."_s, u"^{0}......*$"_s, {u"+49"_s}},
        {"prefix added", u"<:00>xxxx."_s, u"^{}....*$"_s, {u"00"_s}},
        {"empty replacement keeps its text", u"<0:>xxx"_s, u"^0...$"_s, {}},
        {"brackets without colon", u"<12>x"_s, u"^12.$"_s, {}},
        {"empty brackets", u"<>123"_s, u"^123$"_s, {}},
        {"upper-case X", u"XxX"_s, u"^...$"_s, {}},
        {"two replacements", u"<0:+49><30:(30)>x."_s, u"^{0}{30}.*$"_s, {u"+49"_s, u"(30)"_s}},
        {"replacement in the middle", u"xx<5:77>x"_s, u"^..{5}.$"_s, {u"77"_s}},
        {"colon inside the replacement", u"<1:2:3>"_s, u"^{1}$"_s, {u"2:3"_s}},
        {"less-than inside brackets", u"1<a<b:c>"_s, u"^1{a<b}$"_s, {u"c"_s}},
        {"unclosed bracket dropped", u"12<3:4"_s, u"^12$"_s, {}},
        {"x in the match text", u"<x:y>"_s, u"^{.}$"_s, {u"y"_s}},
        {"dot after a digit", u"9."_s, u"^9*$"_s, {}},
        {"empty rule", u""_s, u"^$"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DialRule rule = DialRule::fromRule(c.rule);
        EXPECT_EQ(rule.pattern, c.pattern);
        EXPECT_EQ(rule.replacements, c.replacements);
    }
}

TEST(DialPlanTest, RewritesWithTheFirstMatchingRule)
{
    struct Case
    {
        const char *name;
        QString plan;
        QString number;
        QString expected;
    };
    const Case cases[] = {
        {"national to international", u"<0:+49>xxxxxx."_s, u"0301234567"_s, u"+49301234567"_s},
        {"too short for the rule", u"<0:+49>xxxxxx."_s, u"01234"_s, u""_s},
        {"prefix in front", u"<:00>xxxx."_s, u"1234"_s, u"001234"_s},
        // "xxxx." is "...." and a repeat: three characters and any number after them.
        {"three characters suffice", u"<:00>xxxx."_s, u"123"_s, u"00123"_s},
        {"two are too few", u"<:00>xxxx."_s, u"12"_s, u""_s},
        {"empty replacement removes nothing", u"<0:>xxx"_s, u"0123"_s, u"0123"_s},
        {"plan in parentheses", u"(<00:+>x.|xxx)"_s, u"0049301"_s, u"+49301"_s},
        {"same plan, second rule", u"(<00:+>x.|xxx)"_s, u"112"_s, u"112"_s},
        {"same plan without parentheses", u"<00:+>x.|xxx"_s, u"0049301"_s, u"+49301"_s},
        {"blanks and parentheses trimmed", u" ( <00:+>x.|xxx ) "_s, u"112"_s, u"112"_s},
        {"no rule matches", u"(<00:+>x.|xxx)"_s, u"12"_s, u""_s},
        {"empty rules skipped", u"||xxx||"_s, u"123"_s, u"123"_s},
        {"rule that does not compile skipped", u"x..|xxx"_s, u"123"_s, u"123"_s},
        {"first match ends the search", u"xxx|<1:9>xx"_s, u"123"_s, u"123"_s},
        {"two replacements", u"<0:+49><30:(30)>x."_s, u"0301234"_s, u"+49(30)1234"_s},
        {"replacement in the middle", u"xx<5:77>x"_s, u"1253"_s, u"12773"_s},
        {"the whole number must match", u"xxx"_s, u"1234"_s, u""_s},
        {"optional group not taken", u"x|(<0:+49>)?xxx"_s, u"123"_s, u"123"_s},
        {"optional group taken", u"x|(<0:+49>)?xxx"_s, u"0123"_s, u"+49123"_s},
        // Trimming the plan also takes the opening parenthesis of its first rule.
        {"first rule loses its parenthesis", u"(<0:+49>)?xxx"_s, u"123"_s, u""_s},
        {"names pass through", u"<a:b>x."_s, u"alice"_s, u"blice"_s},
        {"escaped plus", u"\\+xxx"_s, u"+123"_s, u"+123"_s},
        {"escaped dollar does not end the pattern", u"\\"_s, u"$1"_s, u""_s},
        {"case-sensitive", u"<a:b>x."_s, u"Alice"_s, u""_s},
        {"empty number rewritten", u"<:00>x."_s, u""_s, u"00"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialPlan::compile(c.plan).apply(c.number), c.expected);
    }
}

TEST(DialPlanTest, CountsOnlyUsableRules)
{
    struct Case
    {
        const char *name;
        QString plan;
        int rules;
    };
    const Case cases[] = {
        {"empty", u""_s, 0},
        {"only parentheses", u"()"_s, 0},
        {"two rules", u"(<00:+>x.|xxx)"_s, 2},
        {"separators only", u"|||"_s, 0},
        {"broken rule", u"x..|[|xxx"_s, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialPlan::compile(c.plan).ruleCount(), c.rules);
    }
}

} // namespace
