#include "sip/reg_exp.h"

#include <algorithm>
#include <initializer_list>

namespace {

enum class NodeKind { Empty, Literal, AnyChar, Set, Start, End, BackRef, Group, Concat, Alternation, Repeat, Not };

// The parsed pattern, kept in one vector and linked by index.
struct Node
{
    explicit Node(NodeKind nodeKind = NodeKind::Empty)
        : kind(nodeKind)
    { }

    NodeKind kind;
    char16_t ch = 0;
    // Set: index into the sets; Group and BackRef: group number (-1 for a plain group).
    int index = -1;
    // Repeat: "?" is {0, bounded}, "*" is {0, unbounded}, "+" is {1, unbounded}.
    int min = 0;
    bool unbounded = false;
    bool lazy = false;
    // Whether the node can match without consuming text; such a loop body needs a progress check.
    bool nullable = true;
    std::vector<int> children;
};

bool IsRepeatChar(QChar c)
{
    return c == u'*' || c == u'+' || c == u'?';
}

} // namespace

bool RegExp::CharSet::contains(char16_t c) const
{
    const bool inRanges = std::any_of(ranges.begin(), ranges.end(),
                                      [c](const CharRange &range) { return c >= range.first && c <= range.last; });
    return inRanges != negated;
}

// Turns a pattern into the program of a RegExp: a recursive-descent parse into nodes, then one
// pass that emits instructions. Both recurse only as deep as the pattern nests.
class RegExp::Parser
{
public:
    Parser(QStringView pattern, RegExp &target)
        : m_pattern(pattern)
        , m_target(target)
    { }

    bool run()
    {
        m_target.m_anchored = m_pattern.startsWith(u'^');
        const int root = parseAlternation(0);
        if (m_failed || m_pos != m_pattern.size() || m_maxBackRef >= m_target.m_groupCount)
            return false;
        m_target.m_registerCount = 2 * m_target.m_groupCount;
        emit(root);
        append({Op::Succeed, 0, 0, 0});
        return true;
    }

private:
    bool atEnd() const { return m_pos >= m_pattern.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_pattern[m_pos]; }

    int fail()
    {
        m_failed = true;
        return -1;
    }

    int add(Node node)
    {
        m_nodes.push_back(std::move(node));
        return int(m_nodes.size()) - 1;
    }
    int addLiteral(char16_t c)
    {
        Node node{NodeKind::Literal};
        node.ch = c;
        node.nullable = false;
        return add(std::move(node));
    }
    int addSet(std::initializer_list<CharRange> ranges, bool negated)
    {
        m_target.m_sets.push_back({ranges, negated});
        Node node{NodeKind::Set};
        node.index = int(m_target.m_sets.size()) - 1;
        node.nullable = false;
        return add(std::move(node));
    }
    int addList(NodeKind kind, std::vector<int> children)
    {
        Node node{kind};
        const auto nullable = [this](int child) { return m_nodes[size_t(child)].nullable; };
        node.nullable = kind == NodeKind::Concat ? std::all_of(children.begin(), children.end(), nullable)
                                                 : std::any_of(children.begin(), children.end(), nullable);
        node.children = std::move(children);
        return add(std::move(node));
    }
    int addRepeat(int child, int min, bool unbounded, bool lazy)
    {
        Node node{NodeKind::Repeat};
        node.min = min;
        node.unbounded = unbounded;
        node.lazy = lazy;
        node.nullable = min == 0 || m_nodes[size_t(child)].nullable;
        node.children = {child};
        return add(std::move(node));
    }

    int parseAlternation(int depth)
    {
        if (depth > kMaxNesting)
            return fail();
        std::vector<int> alternatives{parseSequence(depth)};
        while (!m_failed && peek() == u'|') {
            ++m_pos;
            alternatives.push_back(parseSequence(depth));
        }
        if (m_failed)
            return -1;
        return alternatives.size() == 1 ? alternatives.front()
                                        : addList(NodeKind::Alternation, std::move(alternatives));
    }

    int parseSequence(int depth)
    {
        std::vector<int> elements;
        while (!m_failed && !atEnd() && peek() != u'|' && peek() != u')' && peek() != u'}')
            elements.push_back(parseElement(depth));
        if (m_failed)
            return -1;
        if (elements.size() == 1)
            return elements.front();
        return elements.empty() ? add(Node{}) : addList(NodeKind::Concat, std::move(elements));
    }

    // An atom with its repeat operator, or "!" and the element it negates.
    int parseElement(int depth)
    {
        if (peek() == u'!') {
            ++m_pos;
            const QChar next = peek();
            if (atEnd() || next == u'|' || next == u')' || next == u'}' || IsRepeatChar(next))
                return fail();
            if (depth + 1 > kMaxNesting)
                return fail();
            const int negated = parseElement(depth + 1);
            if (m_failed)
                return -1;
            Node node{NodeKind::Not};
            node.children = {negated};
            return add(std::move(node));
        }
        int atom = parseAtom(depth);
        if (m_failed || !IsRepeatChar(peek()))
            return atom;
        const QChar op = m_pattern[m_pos++];
        const bool lazy = peek() == u'?';
        if (lazy)
            ++m_pos;
        // A repeat of a repeat ("a**", "a*??") is a syntax error, as in the ATL grammar.
        if (IsRepeatChar(peek()))
            return fail();
        return addRepeat(atom, op == u'+' ? 1 : 0, op != u'?', lazy);
    }

    int parseAtom(int depth)
    {
        const QChar c = m_pattern[m_pos++];
        switch (c.unicode()) {
        case u'(':
        case u'{': {
            const bool capturing = c == u'{';
            const int group = capturing ? m_target.m_groupCount++ : -1;
            const int inner = parseAlternation(depth + 1);
            if (m_failed || peek() != (capturing ? u'}' : u')'))
                return fail();
            ++m_pos;
            if (!capturing)
                return inner;
            Node node{NodeKind::Group};
            node.index = group;
            node.nullable = m_nodes[size_t(inner)].nullable;
            node.children = {inner};
            return add(std::move(node));
        }
        case u'[': return parseSet();
        case u'.': {
            Node node{NodeKind::AnyChar};
            node.nullable = false;
            return add(std::move(node));
        }
        case u'^': return add(Node{NodeKind::Start});
        case u'$': return add(Node{NodeKind::End});
        case u'\\': return parseEscape();
        case u'*':
        case u'+':
        case u'?':
            // Nothing before it to repeat.
            return fail();
        default: return addLiteral(c.unicode());
        }
    }

    int parseEscape()
    {
        if (atEnd())
            return fail();
        const char16_t c = m_pattern[m_pos++].unicode();
        if (c >= u'0' && c <= u'9') {
            Node node{NodeKind::BackRef};
            node.index = c - u'0';
            m_maxBackRef = std::max(m_maxBackRef, node.index);
            return add(std::move(node));
        }
        return parseAbbreviation(c);
    }

    // The abbreviations expand to plain groups, so they add no match group.
    int parseAbbreviation(char16_t c)
    {
        switch (c) {
        case u'a': return addSet({{u'a', u'z'}, {u'A', u'Z'}, {u'0', u'9'}}, false);
        case u'b': return addSet({{u' ', u' '}, {u'\t', u'\t'}}, false);
        case u'c': return addSet({{u'a', u'z'}, {u'A', u'Z'}}, false);
        case u'd': return addSet({{u'0', u'9'}}, false);
        case u'h': return addSet({{u'0', u'9'}, {u'a', u'f'}, {u'A', u'F'}}, false);
        case u'w': return addRepeat(addSet({{u'a', u'z'}, {u'A', u'Z'}}, false), 1, true, false);
        case u'z': return addRepeat(addSet({{u'0', u'9'}}, false), 1, true, false);
        case u'n': {
            // "\r" alone, or "\n" with an optional "\r" before it.
            const int crlf
                = addList(NodeKind::Concat, {addRepeat(addLiteral(u'\r'), 0, false, false), addLiteral(u'\n')});
            return addList(NodeKind::Alternation, {addLiteral(u'\r'), crlf});
        }
        case u'q': return addList(NodeKind::Alternation, {addQuoted(u'"'), addQuoted(u'\'')});
        default: return addLiteral(c);
        }
    }

    int addQuoted(char16_t quote)
    {
        const int body = addRepeat(addSet({{quote, quote}}, true), 0, true, false);
        return addList(NodeKind::Concat, {addLiteral(quote), body, addLiteral(quote)});
    }

    // After "[": an optional "^", then characters and ranges up to "]"; "\t" is a tab and a
    // backslash takes any other character literally.
    int parseSet()
    {
        CharSet set;
        if (peek() == u'^') {
            set.negated = true;
            ++m_pos;
        }
        for (;;) {
            if (atEnd())
                return fail();
            if (peek() == u']') {
                ++m_pos;
                break;
            }
            const char16_t first = setChar();
            char16_t last = first;
            if (peek() == u'-' && m_pos + 1 < m_pattern.size() && m_pattern[m_pos + 1] != u']') {
                ++m_pos;
                last = setChar();
                if (last < first)
                    return fail();
            }
            set.ranges.push_back({first, last});
        }
        if (m_failed || set.ranges.empty())
            return fail();
        m_target.m_sets.push_back(std::move(set));
        Node node{NodeKind::Set};
        node.index = int(m_target.m_sets.size()) - 1;
        node.nullable = false;
        return add(std::move(node));
    }

    char16_t setChar()
    {
        const char16_t c = m_pattern[m_pos++].unicode();
        if (c != u'\\')
            return c;
        if (atEnd()) {
            fail();
            return 0;
        }
        const char16_t escaped = m_pattern[m_pos++].unicode();
        return escaped == u't' ? u'\t' : escaped;
    }

    int pc() const { return int(m_target.m_program.size()); }
    int append(Instruction instruction)
    {
        m_target.m_program.push_back(instruction);
        return pc() - 1;
    }
    Instruction &at(int index) { return m_target.m_program[size_t(index)]; }

    void emit(int index)
    {
        const Node &node = m_nodes[size_t(index)];
        switch (node.kind) {
        case NodeKind::Empty: break;
        case NodeKind::Literal: append({Op::Literal, node.ch, 0, 0}); break;
        case NodeKind::AnyChar: append({Op::AnyChar, 0, 0, 0}); break;
        case NodeKind::Set: append({Op::Set, 0, node.index, 0}); break;
        case NodeKind::Start: append({Op::Start, 0, 0, 0}); break;
        case NodeKind::End: append({Op::End, 0, 0, 0}); break;
        case NodeKind::BackRef: append({Op::BackRef, 0, node.index, 0}); break;
        case NodeKind::Group:
            append({Op::Save, 0, 2 * node.index, 0});
            emit(node.children.front());
            append({Op::Save, 0, 2 * node.index + 1, 0});
            break;
        case NodeKind::Concat:
            for (const int child : node.children)
                emit(child);
            break;
        case NodeKind::Alternation: emitAlternation(node); break;
        case NodeKind::Repeat: emitRepeat(node); break;
        case NodeKind::Not: {
            const int test = append({Op::Not, 0, pc() + 1, 0});
            emit(node.children.front());
            append({Op::Succeed, 0, 0, 0});
            at(test).y = pc();
            break;
        }
        }
    }

    void emitAlternation(const Node &node)
    {
        std::vector<int> jumps;
        for (size_t i = 0; i + 1 < node.children.size(); ++i) {
            const int split = append({Op::Split, 0, pc() + 1, 0});
            emit(node.children[i]);
            jumps.push_back(append({Op::Jump, 0, 0, 0}));
            at(split).y = pc();
        }
        emit(node.children.back());
        for (const int jump : jumps)
            at(jump).x = pc();
    }

    // A loop whose body can match empty text records where each pass began (Mark) and gives up
    // a pass that did not move (Progress), so "(a*)*" cannot loop without end.
    void emitRepeat(const Node &node)
    {
        const int body = node.children.front();
        const bool guarded = node.unbounded && m_nodes[size_t(body)].nullable;
        const int mark = guarded ? m_target.m_registerCount++ : 0;
        const auto chooseOrder = [this, &node](int split, int repeat, int leave) {
            at(split).x = node.lazy ? leave : repeat;
            at(split).y = node.lazy ? repeat : leave;
        };
        if (!node.unbounded) {
            const int split = append({Op::Split, 0, 0, 0});
            emit(body);
            chooseOrder(split, split + 1, pc());
            return;
        }
        if (node.min == 0) {
            const int split = append({Op::Split, 0, 0, 0});
            if (guarded)
                append({Op::Mark, 0, mark, 0});
            emit(body);
            if (guarded)
                append({Op::Progress, 0, mark, 0});
            append({Op::Jump, 0, split, 0});
            chooseOrder(split, split + 1, pc());
            return;
        }
        const int loop = pc();
        if (guarded)
            append({Op::Mark, 0, mark, 0});
        emit(body);
        const int split = append({Op::Split, 0, 0, 0});
        if (guarded) {
            append({Op::Progress, 0, mark, 0});
            append({Op::Jump, 0, loop, 0});
            chooseOrder(split, split + 1, pc());
        } else {
            chooseOrder(split, loop, pc());
        }
    }

    QStringView m_pattern;
    RegExp &m_target;
    qsizetype m_pos = 0;
    bool m_failed = false;
    int m_maxBackRef = -1;
    std::vector<Node> m_nodes;
};

// Runs a program over one text. The backtrack points live on a vector, not on the call stack;
// register writes are logged so that backtracking can undo them. All runs of one search share
// one step budget.
class RegExp::Matcher
{
public:
    enum class Outcome { Matched, Failed, Exhausted };

    Matcher(const RegExp &regExp, QStringView text)
        : m_program(regExp.m_program)
        , m_sets(regExp.m_sets)
        , m_text(text)
        , m_registers(size_t(regExp.m_registerCount), -1)
    { }

    void reset()
    {
        std::fill(m_registers.begin(), m_registers.end(), -1);
        m_stack.clear();
        m_undo.clear();
    }

    qsizetype reg(int index) const { return m_registers[size_t(index)]; }

    Outcome run(int pc, qsizetype pos, qsizetype *end)
    {
        const size_t base = m_stack.size();
        for (;;) {
            if (--m_steps < 0)
                return Outcome::Exhausted;
            const Instruction &in = m_program[size_t(pc)];
            bool ok = true;
            switch (in.op) {
            case Op::Literal:
                ok = pos < m_text.size() && m_text[pos].unicode() == in.ch;
                ++pos;
                ++pc;
                break;
            case Op::AnyChar:
                ok = pos < m_text.size();
                ++pos;
                ++pc;
                break;
            case Op::Set:
                ok = pos < m_text.size() && m_sets[size_t(in.x)].contains(m_text[pos].unicode());
                ++pos;
                ++pc;
                break;
            case Op::Split:
                m_stack.push_back({in.y, pos, m_undo.size()});
                pc = in.x;
                break;
            case Op::Jump: pc = in.x; break;
            case Op::Save:
            case Op::Mark:
                set(in.x, pos);
                ++pc;
                break;
            case Op::Progress:
                ok = reg(in.x) != pos;
                ++pc;
                break;
            case Op::Start:
                ok = pos == 0;
                ++pc;
                break;
            case Op::End:
                ok = pos == m_text.size();
                ++pc;
                break;
            case Op::BackRef:
                ok = matchBackRef(in.x, pos);
                ++pc;
                break;
            case Op::Not: {
                const size_t undoSize = m_undo.size();
                qsizetype ignored = 0;
                const Outcome negated = run(in.x, pos, &ignored);
                if (negated == Outcome::Exhausted)
                    return negated;
                revert(undoSize);
                ok = negated == Outcome::Failed;
                pc = in.y;
                break;
            }
            case Op::Succeed:
                m_stack.resize(base);
                *end = pos;
                return Outcome::Matched;
            }
            if (ok)
                continue;
            if (m_stack.size() == base)
                return Outcome::Failed;
            const Branch branch = m_stack.back();
            m_stack.pop_back();
            revert(branch.undoSize);
            pc = branch.pc;
            pos = branch.pos;
        }
    }

private:
    struct Branch
    {
        int pc;
        qsizetype pos;
        size_t undoSize;
    };
    struct Undo
    {
        int index;
        qsizetype value;
    };

    void set(int index, qsizetype value)
    {
        m_undo.push_back({index, m_registers[size_t(index)]});
        m_registers[size_t(index)] = value;
    }

    void revert(size_t size)
    {
        while (m_undo.size() > size) {
            m_registers[size_t(m_undo.back().index)] = m_undo.back().value;
            m_undo.pop_back();
        }
    }

    // A group that has not matched yet matches nothing; a reference to it fails.
    bool matchBackRef(int group, qsizetype &pos) const
    {
        const qsizetype start = reg(2 * group);
        const qsizetype stop = reg(2 * group + 1);
        if (start < 0 || stop < start)
            return false;
        const QStringView captured = m_text.sliced(start, stop - start);
        if (pos + captured.size() > m_text.size() || m_text.sliced(pos, captured.size()) != captured)
            return false;
        pos += captured.size();
        return true;
    }

    const std::vector<Instruction> &m_program;
    const std::vector<CharSet> &m_sets;
    QStringView m_text;
    std::vector<qsizetype> m_registers;
    std::vector<Branch> m_stack;
    std::vector<Undo> m_undo;
    long m_steps = kStepLimit;
};

std::optional<RegExp> RegExp::compile(QStringView pattern)
{
    RegExp regExp;
    if (!Parser(pattern, regExp).run())
        return std::nullopt;
    return regExp;
}

bool RegExp::match(QStringView text, std::vector<Capture> *groups, Capture *matched) const
{
    Matcher matcher(*this, text);
    const qsizetype lastStart = m_anchored ? 0 : text.size();
    for (qsizetype start = 0; start <= lastStart; ++start) {
        matcher.reset();
        qsizetype end = 0;
        const Matcher::Outcome outcome = matcher.run(0, start, &end);
        if (outcome == Matcher::Outcome::Exhausted)
            return false;
        if (outcome == Matcher::Outcome::Failed)
            continue;
        if (groups) {
            groups->assign(size_t(m_groupCount), Capture{});
            for (int group = 0; group < m_groupCount; ++group) {
                const Capture capture{matcher.reg(2 * group), matcher.reg(2 * group + 1)};
                if (capture.start >= 0 && capture.end >= capture.start)
                    (*groups)[size_t(group)] = capture;
            }
        }
        if (matched)
            *matched = {start, end};
        return true;
    }
    return false;
}
