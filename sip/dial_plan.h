#pragma once

#include "sip/reg_exp.h"

#include <QString>
#include <QStringList>

#include <vector>

// One rule of a dial plan turned into a pattern. Outside angle brackets the rule is pattern
// text; "<match:replacement>" becomes the match group "{match}" whose text the replacement takes
// the place of. Then "." becomes "*" (repeat what stands before) and "x" or "X" becomes "."
// (any one character), and the pattern is anchored at both ends: '<0:+49>xxxxxx.' gives
// '^{0}......*$' with the replacement "+49".
struct DialRule
{
    QString pattern;
    // One per match group made from brackets, in rule order.
    QStringList replacements;

    static DialRule fromRule(QStringView rule);

    bool operator==(const DialRule &) const = default;
};

// The rules of an account's `dialPlan` setting, tried in order against a whole number.
class DialPlan
{
public:
    // The value may be written in parentheses: " ()" is trimmed from both ends, then it is split
    // on "|". Empty rules and rules whose pattern does not compile are left out.
    static DialPlan compile(QStringView dialPlan);

    // The first rule that matches the whole text rewrites it; a rule without replacements keeps
    // it. When no rule matches, the result is empty: a plan refuses numbers it does not describe.
    QString apply(const QString &text) const;

    int ruleCount() const { return int(m_rules.size()); }

private:
    struct CompiledRule
    {
        RegExp regExp;
        QStringList replacements;
    };

    static QString rewrite(const QString &text, const CompiledRule &rule, const std::vector<RegExp::Capture> &groups);

    std::vector<CompiledRule> m_rules;
};
