#include "sip/dial_plan.h"

#include <algorithm>

namespace {

bool IsTrimmedFromPlan(QChar c)
{
    return c == u' ' || c == u'(' || c == u')';
}

QStringView TrimPlan(QStringView plan)
{
    while (!plan.isEmpty() && IsTrimmedFromPlan(plan.front()))
        plan = plan.sliced(1);
    while (!plan.isEmpty() && IsTrimmedFromPlan(plan.back()))
        plan.chop(1);
    return plan;
}

} // namespace

DialRule DialRule::fromRule(QStringView rule)
{
    DialRule result;
    QString pattern;
    QString bracket;
    bool inBracket = false;
    for (const QChar c : rule) {
        if (!inBracket) {
            if (c == u'<') {
                inBracket = true;
                bracket.clear();
            } else {
                pattern += c;
            }
            continue;
        }
        if (c != u'>') {
            // A "<" inside brackets is an ordinary character.
            bracket += c;
            continue;
        }
        inBracket = false;
        const qsizetype colon = bracket.indexOf(u':');
        const QString match = colon >= 0 ? bracket.first(colon) : bracket;
        const QString replacement = colon >= 0 ? bracket.sliced(colon + 1) : QString();
        // An empty replacement never removes text: the match text stays plain pattern text.
        if (replacement.isEmpty()) {
            pattern += match;
        } else {
            pattern += u'{' + match + u'}';
            result.replacements.append(replacement);
        }
    }
    // Text after a "<" that is never closed is dropped.
    pattern.replace(u'.', u'*').replace(u'x', u'.').replace(u'X', u'.');
    result.pattern = u'^' + pattern + u'$';
    return result;
}

DialPlan DialPlan::compile(QStringView dialPlan)
{
    DialPlan plan;
    for (const QStringView rule : TrimPlan(dialPlan).split(u'|', Qt::SkipEmptyParts)) {
        DialRule translated = DialRule::fromRule(rule);
        std::optional<RegExp> regExp = RegExp::compile(translated.pattern);
        if (regExp)
            plan.m_rules.push_back({std::move(*regExp), std::move(translated.replacements)});
    }
    return plan;
}

QString DialPlan::apply(const QString &text) const
{
    std::vector<RegExp::Capture> groups;
    RegExp::Capture matched;
    for (const CompiledRule &rule : m_rules) {
        if (!rule.regExp.match(text, &groups, &matched))
            continue;
        // The pattern is anchored, but an escaped "$" leaves its end open: only a match of the
        // whole text counts.
        if (matched.start != 0 || matched.end != text.size())
            continue;
        return rewrite(text, rule, groups);
    }
    return {};
}

// Copies the text from left to right, putting the i-th replacement in place of match group i.
// A group that took no part in the match keeps its text (there is none) and gets no replacement;
// a group inside one already replaced adds only its replacement.
QString DialPlan::rewrite(const QString &text, const CompiledRule &rule, const std::vector<RegExp::Capture> &groups)
{
    QString result;
    qsizetype copied = 0;
    const size_t count = std::min(size_t(rule.replacements.size()), groups.size());
    for (size_t i = 0; i < count; ++i) {
        const RegExp::Capture &group = groups[i];
        if (group.start < 0)
            continue;
        if (group.start > copied)
            result += QStringView(text).sliced(copied, group.start - copied);
        result += rule.replacements[qsizetype(i)];
        copied = std::max(copied, group.end);
    }
    result += QStringView(text).sliced(copied);
    return result;
}
