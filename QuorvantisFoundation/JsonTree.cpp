// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonTree.h"

#include "Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace json {

namespace {
constexpr int kNestingLimit = 1024;

JsonError parseError(const char *reason)
{
    return JsonError(QLatin1String(reason));
}

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

// Already checked UTF-8 of a text, decoded as it stands. QString::fromUtf8 drops a byte-order mark
// at the start of what it decodes, and so does Qt's parser at the start of a text without escapes;
// here U+FEFF is a character like any other and is kept wherever it stands.
QString withByteOrderMarks(const char *begin, qsizetype size)
{
    if (size < 3 || std::memcmp(begin, "\xEF\xBB\xBF", 3) != 0)
        return QString::fromUtf8(begin, size);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(begin, size));
}

int hexValue(char character)
{
    if (isDigit(character))
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Whether any of the eight bytes in `word` ends a plain ASCII run of a text: a quote, a backslash
// or a byte of a multi-byte sequence.
bool endsPlainRun(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    const auto hasZeroByte = [](quint64 value) { return (value - ones) & ~value & highs; };
    return ((word & highs) | hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\'))) != 0;
}

// The length of the well-formed UTF-8 sequence at `at` (not ASCII), or 0.
int utf8SequenceLength(const uchar *at, const uchar *end)
{
    const uchar lead = at[0];
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - at < length || at[1] < low || at[1] > high)
        return 0;
    for (int index = 2; index < length; ++index) {
        if (at[index] < 0x80 || at[index] > 0xBF)
            return 0;
    }
    return length;
}
}

// Reads the document into its Tree, one value at a time, depth first.
class TreeParser {
public:
    TreeParser(Tree &tree, int foldedDepth, const Tree::ListReader *reader = nullptr)
        : m_tree(tree)
        , m_begin(tree.m_bytes.constData())
        , m_at(m_begin)
        , m_end(m_begin + tree.m_bytes.size())
        , m_foldedDepth(foldedDepth)
        , m_reader(reader)
    {
        m_scratch.reserve(64);
    }

    void run()
    {
        if (quint64(m_end - m_begin) >= std::numeric_limits<quint32>::max())
            throw parseError("too large document");
        // Qt's reader skips a UTF-8 byte-order mark at the very start, before any white space,
        // when something follows it.
        if (m_end - m_at > 3 && uchar(m_at[0]) == 0xEF && uchar(m_at[1]) == 0xBB && uchar(m_at[2]) == 0xBF)
            m_at += 3;
        skipWhiteSpace();
        if (m_at == m_end || (*m_at != '{' && *m_at != '['))
            throw parseError("illegal value");
        parseValue(0);
        skipWhiteSpace();
        if (m_at != m_end)
            throw parseError("garbage at the end of the document");
    }

private:
    using Kind = Tree::Kind;

    void skipWhiteSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    // A node is kept unless it lies inside a folded container, which keeps only its text.
    bool keeps() const { return m_folding == 0; }

    quint32 keep(const Tree::Node &node)
    {
        if (!keeps())
            return kNotKept;
        m_tree.m_nodes.push_back(node);
        return quint32(m_tree.m_nodes.size() - 1);
    }

    bool consume(const char *word)
    {
        for (const char *expected = word; *expected; ++expected, ++m_at) {
            if (m_at == m_end || *m_at != *expected)
                return false;
        }
        return true;
    }

    quint32 parseValue(int depth)
    {
        if (m_at == m_end)
            throw parseError("illegal value");
        switch (*m_at) {
        case '{':
            return parseContainer(depth, Kind::object);
        case '[':
            return parseContainer(depth, Kind::array);
        case '"':
            return parseText();
        case 't':
        case 'f': {
            const bool value = *m_at == 't';
            if (!consume(value ? "true" : "false"))
                throw parseError("illegal value");
            return keep({.kind = Kind::boolean, .flag = value});
        }
        case 'n':
            if (!consume("null"))
                throw parseError("illegal value");
            return keep({.kind = Kind::null});
        default:
            return parseNumber();
        }
    }

    quint32 parseContainer(int depth, Kind kind)
    {
        if (depth + 1 > kNestingLimit)
            throw parseError("too deeply nested document");
        const bool isObject = kind == Kind::object;
        const char close = isObject ? '}' : ']';
        const char *const start = m_at;
        const quint32 node = keep({.kind = kind});
        const bool folds = depth == m_foldedDepth;
        // An object of the list the reader wants is handed over once it is checked.
        const bool handsOver = folds && isObject && m_inReadList && keeps();
        if (folds)
            ++m_folding;
        const std::size_t mark = m_scratch.size();
        ++m_at;
        skipWhiteSpace();
        if (m_at < m_end && *m_at == close) {
            ++m_at;
        } else {
            for (;;) {
                if (isObject) {
                    if (m_at == m_end || *m_at != '"')
                        throw parseError(m_at == m_end ? "unterminated object" : "illegal value");
                    const quint32 key = parseText();
                    if (keeps())
                        m_scratch.push_back(key);
                    skipWhiteSpace();
                    if (m_at == m_end || *m_at != ':')
                        throw parseError("missing name separator");
                    ++m_at;
                    skipWhiteSpace();
                    if (depth == 0 && m_reader)
                        m_inReadList = m_tree.keyEquals(m_tree.m_nodes[key], m_reader->member);
                }
                const quint32 value = parseValue(depth + 1);
                if (keeps())
                    m_scratch.push_back(value);
                skipWhiteSpace();
                if (m_at == m_end)
                    throw parseError(isObject ? "unterminated object" : "unterminated array");
                if (*m_at == close) {
                    ++m_at;
                    break;
                }
                if (*m_at != ',')
                    throw parseError("missing value separator");
                ++m_at;
                skipWhiteSpace();
            }
        }
        if (folds)
            --m_folding;
        if (node == kNotKept)
            return node;
        Tree::Node &container = m_tree.m_nodes[node];
        if (folds) {
            container.flag = true;
            container.first = quint32(start - m_begin);
            container.count = quint32(m_at - start);
            if (handsOver)
                m_reader->read(QByteArrayView(start, m_at - start), start - m_begin);
            return node;
        }
        setChildren(node, mark, isObject ? 2 : 1);
        return node;
    }

    // The container's children, gathered in the scratch list from `mark` on (`perChild` entries
    // each: a key and a value, or an element), moved to the tree's list.
    void setChildren(quint32 node, std::size_t mark, std::size_t perChild)
    {
        Tree::Node &container = m_tree.m_nodes[node];
        container.first = quint32(m_tree.m_children.size());
        container.count = quint32((m_scratch.size() - mark) / perChild);
        m_tree.m_children.insert(m_tree.m_children.end(), m_scratch.begin() + qsizetype(mark), m_scratch.end());
        m_scratch.resize(mark);
    }

    quint32 parseText()
    {
        ++m_at;
        const char *start = m_at;
        bool escaped = false;
        bool ascii = true;
        for (;;) {
            quint64 word = 0;
            while (m_end - m_at >= 8 && (std::memcpy(&word, m_at, 8), !endsPlainRun(word)))
                m_at += 8;
            if (m_at == m_end)
                throw parseError("unterminated string");
            const uchar character = uchar(*m_at);
            if (character == '"')
                break;
            if (character == '\\') {
                escaped = true;
                skipEscape();
            } else if (character < 0x80) {
                ++m_at;
            } else {
                const int length =
                    utf8SequenceLength(reinterpret_cast<const uchar *>(m_at), reinterpret_cast<const uchar *>(m_end));
                if (length == 0)
                    throw parseError("invalid UTF8 string");
                m_at += length;
                ascii = false;
            }
        }
        const Tree::Node text {.kind = escaped ? Kind::escapedText : Kind::text,
                               .flag = ascii && !escaped,
                               .first = quint32(start - m_begin),
                               .count = quint32(m_at - start)};
        ++m_at;
        return keep(text);
    }

    void skipEscape()
    {
        ++m_at;
        if (m_at == m_end)
            throw parseError("unterminated string");
        switch (*m_at) {
        case 'u':
            if (m_end - m_at < 5)
                throw parseError("invalid escape sequence");
            for (int index = 1; index <= 4; ++index) {
                if (hexValue(m_at[index]) < 0)
                    throw parseError("invalid escape sequence");
            }
            m_at += 5;
            return;
        default:
            // Any other escaped character stands for itself, as Qt reads it.
            ++m_at;
            return;
        }
    }

    // Qt's number grammar, which is looser than the standard's ("1." and ".5" are numbers), read
    // with Qt's own conversions: a whole number within 64 bits is an integer, anything else a
    // finite double.
    quint32 parseNumber()
    {
        const char *start = m_at;
        bool integral = true;
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        if (m_at < m_end && *m_at == '0') {
            ++m_at;
        } else {
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at < m_end && *m_at == '.') {
            ++m_at;
            while (m_at < m_end && isDigit(*m_at)) {
                integral = false;
                ++m_at;
            }
        }
        const bool exponent = m_at < m_end && (*m_at == 'e' || *m_at == 'E');
        if (exponent) {
            integral = false;
            ++m_at;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at == m_end)
            throw parseError("invalid termination by number");
        // A short number with a digit and without an exponent always converts: one that no node
        // keeps needs no value.
        if (!keeps() && !exponent && m_at - start <= kAlwaysConvertibleLength && std::any_of(start, m_at, isDigit))
            return kNotKept;
        const QByteArray text = QByteArray::fromRawData(start, m_at - start);
        Tree::Node number {.kind = Kind::number};
        bool read = false;
        if (integral) {
            number.whole = text.toLongLong(&read);
            number.number = double(number.whole);
            number.flag = read;
        }
        if (!read) {
            number.number = text.toDouble(&read);
            if (!read)
                throw parseError("illegal number");
        }
        return keep(number);
    }

    static constexpr quint32 kNotKept = std::numeric_limits<quint32>::max();
    // Twenty characters of digits, a sign and a point: neither too large nor too small for a double.
    static constexpr qsizetype kAlwaysConvertibleLength = 20;

    Tree &m_tree;
    const char *const m_begin;
    const char *m_at;
    const char *const m_end;
    const int m_foldedDepth;
    const Tree::ListReader *const m_reader;
    // How many folded containers the parser is in.
    int m_folding = 0;
    // Whether the root's member being read is the list the reader wants.
    bool m_inReadList = false;
    std::vector<quint32> m_scratch;
};

Tree::Tree(QByteArray bytes)
    : Tree(std::move(bytes), -1)
{
}

Tree::Tree(QByteArray bytes, int foldedDepth)
    : m_bytes(std::move(bytes))
{
    Q_ASSERT(foldedDepth != 0);
    // Room for a node every sixteen bytes, as a document of texts needs, so that a whole tree
    // seldom grows and moves while it is read; a folded one keeps too few nodes to tell.
    if (foldedDepth < 0) {
        m_nodes.reserve(std::size_t(m_bytes.size() / 16) + 2);
        m_children.reserve(std::size_t(m_bytes.size() / 16));
    }
    TreeParser(*this, foldedDepth).run();
    m_nodes.push_back({.kind = Kind::undefined});
}

Tree::Tree(QByteArray bytes, const ListReader &reader)
    : m_bytes(std::move(bytes))
{
    TreeParser(*this, 2, &reader).run();
    m_nodes.push_back({.kind = Kind::undefined});
}

Tree::Tree(const TreeObject &folded)
    : Tree(folded.m_tree->foldedText(folded.m_node))
{
}

QByteArray Tree::foldedText(quint32 node) const
{
    const Node &folded = m_nodes[node];
    Q_ASSERT(folded.flag && (folded.kind == Kind::object || folded.kind == Kind::array));
    return QByteArray::fromRawData(m_bytes.constData() + folded.first, folded.count);
}

bool Tree::isFolded(quint32 node) const
{
    const Node &container = m_nodes[node];
    return container.flag && (container.kind == Kind::object || container.kind == Kind::array);
}

QString Tree::text(const Node &node) const
{
    const char *begin = m_bytes.constData() + node.first;
    if (node.flag)
        return QString::fromLatin1(begin, node.count);
    if (node.kind == Kind::text)
        return withByteOrderMarks(begin, node.count);

    QString decoded;
    decoded.reserve(node.count);
    const char *end = begin + node.count;
    const char *plain = begin;
    for (const char *at = begin; at < end;) {
        if (*at != '\\') {
            ++at;
            continue;
        }
        decoded.append(withByteOrderMarks(plain, at - plain));
        const char kind = at[1];
        at += 2;
        switch (kind) {
        case 'b': decoded.append(u'\b'); break;
        case 'f': decoded.append(u'\f'); break;
        case 'n': decoded.append(u'\n'); break;
        case 'r': decoded.append(u'\r'); break;
        case 't': decoded.append(u'\t'); break;
        case 'u': {
            char16_t unit = 0;
            for (int index = 0; index < 4; ++index)
                unit = char16_t(unit << 4 | hexValue(at[index]));
            decoded.append(QChar(unit));
            at += 4;
            break;
        }
        default: decoded.append(QLatin1Char(kind)); break;
        }
        plain = at;
    }
    decoded.append(withByteOrderMarks(plain, end - plain));
    return decoded;
}

bool Tree::keyEquals(const Node &node, const QString &key) const
{
    if (!node.flag)
        return text(node) == key;
    if (node.count != quint32(key.size()))
        return false;
    const char *bytes = m_bytes.constData() + node.first;
    for (quint32 index = 0; index < node.count; ++index) {
        if (key[index] != QLatin1Char(bytes[index]))
            return false;
    }
    return true;
}

bool TreeValue::isUndefined() const { return m_tree->m_nodes[m_node].kind == Tree::Kind::undefined; }
bool TreeValue::isNull() const { return m_tree->m_nodes[m_node].kind == Tree::Kind::null; }
bool TreeValue::isBool() const { return m_tree->m_nodes[m_node].kind == Tree::Kind::boolean; }
bool TreeValue::isDouble() const { return m_tree->m_nodes[m_node].kind == Tree::Kind::number; }
bool TreeValue::isArray() const { return m_tree->m_nodes[m_node].kind == Tree::Kind::array; }
bool TreeValue::isObject() const { return m_tree->m_nodes[m_node].kind == Tree::Kind::object; }

bool TreeValue::isString() const
{
    const Tree::Kind kind = m_tree->m_nodes[m_node].kind;
    return kind == Tree::Kind::text || kind == Tree::Kind::escapedText;
}

bool TreeValue::toBool() const { return isBool() && m_tree->m_nodes[m_node].flag; }
double TreeValue::toDouble() const { return isDouble() ? m_tree->m_nodes[m_node].number : 0; }
QString TreeValue::toString() const { return isString() ? m_tree->text(m_tree->m_nodes[m_node]) : QString(); }
TreeArray TreeValue::toArray() const { return TreeArray(m_tree, isArray() ? m_node : quint32(m_tree->m_nodes.size() - 1)); }
TreeObject TreeValue::toObject() const { return TreeObject(m_tree, isObject() ? m_node : quint32(m_tree->m_nodes.size() - 1)); }

QJsonValue TreeValue::toJsonValue() const
{
    if (isBool())
        return toBool();
    if (isDouble() && m_tree->m_nodes[m_node].flag)
        return m_tree->m_nodes[m_node].whole;
    if (isDouble())
        return toDouble();
    if (isString())
        return toString();
    if (isNull())
        return QJsonValue::Null;
    if (m_tree->isFolded(m_node)) {
        // Read in a Tree of its own, not by Qt's reader, which would drop a U+FEFF at the start of
        // a text.
        const Tree unfolded(m_tree->foldedText(m_node));
        return unfolded.root().toJsonValue();
    }
    const Tree::Node &node = m_tree->m_nodes[m_node];
    if (isArray()) {
        QJsonArray array;
        for (const TreeValue &element : toArray())
            array.append(element.toJsonValue());
        return array;
    }
    if (isObject()) {
        QJsonObject object;
        for (quint32 member = 0; member < node.count; ++member) {
            const quint32 key = m_tree->m_children[node.first + 2 * member];
            const quint32 value = m_tree->m_children[node.first + 2 * member + 1];
            object.insert(m_tree->text(m_tree->m_nodes[key]), TreeValue(m_tree, value).toJsonValue());
        }
        return object;
    }
    return QJsonValue::Undefined;
}

TreeValue TreeArray::const_iterator::operator*() const
{
    return TreeValue(m_tree, m_tree->m_children[m_index]);
}

// A folded list has no elements of its own here; its Tree has them.
qsizetype TreeArray::size() const
{
    Q_ASSERT(!m_tree->isFolded(m_node));
    return m_tree->isFolded(m_node) ? 0 : m_tree->m_nodes[m_node].count;
}

TreeArray::const_iterator TreeArray::begin() const
{
    return {m_tree, m_tree->isFolded(m_node) ? 0 : m_tree->m_nodes[m_node].first};
}

TreeArray::const_iterator TreeArray::end() const
{
    const Tree::Node &node = m_tree->m_nodes[m_node];
    return {m_tree, m_tree->isFolded(m_node) ? 0 : node.first + node.count};
}

qsizetype TreeObject::position() const
{
    Q_ASSERT(m_tree->isFolded(m_node));
    return m_tree->isFolded(m_node) ? m_tree->m_nodes[m_node].first : -1;
}

QJsonObject TreeObject::toJsonObject() const
{
    return TreeValue(m_tree, m_node).toJsonValue().toObject();
}

TreeValue TreeObject::value(const QString &key) const
{
    // A folded object has no members of its own here; its Tree has them.
    Q_ASSERT(!m_tree->isFolded(m_node));
    const Tree::Node &node = m_tree->m_nodes[m_node];
    for (quint32 member = m_tree->isFolded(m_node) ? 0 : node.count; member-- > 0;) {
        const quint32 name = m_tree->m_children[node.first + 2 * member];
        if (m_tree->keyEquals(m_tree->m_nodes[name], key))
            return TreeValue(m_tree, m_tree->m_children[node.first + 2 * member + 1]);
    }
    return TreeValue(m_tree, quint32(m_tree->m_nodes.size() - 1));
}

}
