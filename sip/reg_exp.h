#pragma once

#include <QStringView>

#include <optional>
#include <vector>

// A pattern in the grammar of the ATL regular-expression class that dial plans and the
// "answer-after" header were written for: braces capture (groups numbered from 0 in the order
// of their opening braces), parentheses only group, "!" is a zero-width "not followed by", "\d"
// style abbreviations, lazy "*?", "+?", "??", "\0".."\9" back references, "|" alternation, "^" and
// "$" for the start and the end of the text. Matching is case-sensitive, on UTF-16 code units.
// "!" negates the element after it together with that element's repeat; a back reference to a
// group that has not matched fails; a repeat gives up a pass that consumed nothing.
//
// The matcher backtracks on an explicit stack and stops after kStepLimit steps, which counts as
// no match: dial plans come from settings and headers from the network, so neither may hang or
// overflow the stack. Each character matched takes a step or more, which is ample for numbers
// and header values. Nesting deeper than kMaxNesting does not compile, which bounds the
// recursion of the compiler and of nested negations.
class RegExp
{
public:
    // The text one match group (or the whole match) covered, as offsets into the matched text.
    // Both are -1 for a group that took no part in the match.
    struct Capture
    {
        qsizetype start = -1;
        qsizetype end = -1;

        bool operator==(const Capture &) const = default;
    };

    static constexpr int kMaxNesting = 100;
    static constexpr long kStepLimit = 200'000;

    // nullopt for a pattern that does not compile.
    static std::optional<RegExp> compile(QStringView pattern);

    // Searches the text for the leftmost match (only at the start when the pattern begins with
    // "^"). On a match fills `groups` with one entry per match group and `matched` with the span
    // of the whole match. Running out of steps is no match.
    bool match(QStringView text, std::vector<Capture> *groups = nullptr, Capture *matched = nullptr) const;

    int groupCount() const { return m_groupCount; }

private:
    enum class Op : unsigned char {
        Literal,
        AnyChar,
        Set,
        Split,
        Jump,
        Save,
        Mark,
        Progress,
        Start,
        End,
        BackRef,
        Not,
        Succeed
    };
    // One step of the compiled program. Split tries `x` first and keeps `y` to backtrack to;
    // Not runs the negated program at `x` and goes on at `y` when it does not match.
    struct Instruction
    {
        Op op = Op::Succeed;
        char16_t ch = 0;
        int x = 0;
        int y = 0;
    };
    struct CharRange
    {
        char16_t first;
        char16_t last;
    };
    struct CharSet
    {
        std::vector<CharRange> ranges;
        bool negated = false;

        bool contains(char16_t c) const;
    };

    class Parser;
    class Matcher;

    std::vector<Instruction> m_program;
    std::vector<CharSet> m_sets;
    int m_groupCount = 0;
    int m_registerCount = 0;
    bool m_anchored = false;
};
