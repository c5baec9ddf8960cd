// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonWriter.h"

#include <QChar>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

namespace {

char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// Whether each of the four UTF-16 code units in `word` is written as itself: printable ASCII
// other than a quote and a backslash.
bool isPlainAscii(quint64 word)
{
    constexpr quint64 ones = 0x0001000100010001ULL;
    constexpr quint64 highs = 0x8000800080008000ULL;
    if ((word & (ones * 0xFF80)) != 0)
        return false;
    // Every unit is below 0x80 now: adding 0x60 sets its bit 7 exactly when it is 0x20 or above,
    // and carries into no other unit.
    if (((word + ones * 0x60) & (ones * 0x80)) != ones * 0x80)
        return false;
    const auto hasZeroUnit = [](quint64 value) { return ((value - ones) & ~value & highs) != 0; };
    return !hasZeroUnit(word ^ (ones * '"')) && !hasZeroUnit(word ^ (ones * '\\'));
}

// The escape of a code unit as Qt writes it, with lower-case digits; `out` has room for six bytes.
char *writeUnicodeEscape(char *out, char16_t unit)
{
    *out++ = '\\';
    *out++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *out++ = hexDigit((unit >> shift) & 0xF);
    return out;
}

}

Writer::Writer(Sink sink, qsizetype bufferBytes)
    : m_sink(std::move(sink))
    , m_buffer(std::max(bufferBytes, 2 * kLongestNumber), Qt::Uninitialized)
    , m_cursor(m_buffer.data())
    , m_end(m_cursor + m_buffer.size())
{
}

void Writer::beginObject()
{
    separate();
    put('{');
    m_followsValue = false;
}

void Writer::endObject()
{
    put('}');
    m_followsValue = true;
}

void Writer::beginArray()
{
    separate();
    put('[');
    m_followsValue = false;
}

void Writer::endArray()
{
    put(']');
    m_followsValue = true;
}

void Writer::key(QStringView name)
{
    separate();
    writeEscaped(name);
    put(':');
    m_followsValue = false;
}

void Writer::text(QStringView text)
{
    separate();
    writeEscaped(text);
    m_followsValue = true;
}

void Writer::number(double number)
{
    // Qt keeps a whole number that a double holds exactly as an integer, and writes its digits.
    constexpr double wholeLimit = 9007199254740992.0; // 2^53
    separate();
    room(kLongestNumber);
    if (!std::isfinite(number)) {
        std::memcpy(m_cursor, "null", 4);
        m_cursor += 4;
    } else if (std::trunc(number) == number && std::abs(number) <= wholeLimit) {
        m_cursor = std::to_chars(m_cursor, m_end, qint64(number)).ptr;
    } else {
        const QByteArray text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        std::memcpy(m_cursor, text.constData(), size_t(text.size()));
        m_cursor += text.size();
    }
    m_followsValue = true;
}

void Writer::boolean(bool boolean)
{
    separate();
    room(kLongestNumber);
    const QByteArrayView literal = boolean ? QByteArrayView("true") : QByteArrayView("false");
    std::memcpy(m_cursor, literal.data(), size_t(literal.size()));
    m_cursor += literal.size();
    m_followsValue = true;
}

void Writer::finish()
{
    flush();
}

void Writer::separate()
{
    if (m_followsValue)
        put(',');
}

void Writer::put(char character)
{
    room(1);
    *m_cursor++ = character;
}

void Writer::room(qsizetype bytes)
{
    if (m_end - m_cursor < bytes)
        flush();
}

void Writer::flush()
{
    char *const begin = m_buffer.data();
    if (m_cursor != begin)
        m_sink(QByteArrayView(begin, m_cursor - begin));
    m_cursor = begin;
}

void Writer::writeEscaped(QStringView text)
{
    put('"');
    const char16_t *at = text.utf16();
    const char16_t *const end = at + text.size();
    while (at < end) {
        room(kLongestStep);
        char *out = m_cursor;
        char *const last = m_end - kLongestStep;
        while (at < end && out <= last) {
            quint64 four = 0;
            if (end - at >= 4 && (std::memcpy(&four, at, sizeof four), isPlainAscii(four))) {
                for (int index = 0; index < 4; ++index)
                    out[index] = char(at[index]);
                out += 4;
                at += 4;
                continue;
            }
            const char16_t unit = *at++;
            if (unit < 0x80) {
                if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                    *out++ = char(unit);
                    continue;
                }
                switch (unit) {
                case u'"': *out++ = '\\'; *out++ = '"'; break;
                case u'\\': *out++ = '\\'; *out++ = '\\'; break;
                case u'\b': *out++ = '\\'; *out++ = 'b'; break;
                case u'\f': *out++ = '\\'; *out++ = 'f'; break;
                case u'\n': *out++ = '\\'; *out++ = 'n'; break;
                case u'\r': *out++ = '\\'; *out++ = 'r'; break;
                case u'\t': *out++ = '\\'; *out++ = 't'; break;
                default: out = writeUnicodeEscape(out, unit); break;
                }
            } else if (unit < 0x800) {
                *out++ = char(0xC0 | unit >> 6);
                *out++ = char(0x80 | (unit & 0x3F));
            } else if (unit == QChar::ByteOrderMark) {
                // Raw at the start of a text, Qt's reader drops it (and so did ours): escaped, every
                // reader keeps it wherever it stands.
                out = writeUnicodeEscape(out, unit);
            } else if (!QChar::isSurrogate(unit)) {
                *out++ = char(0xE0 | unit >> 12);
                *out++ = char(0x80 | ((unit >> 6) & 0x3F));
                *out++ = char(0x80 | (unit & 0x3F));
            } else if (QChar::isHighSurrogate(unit) && at < end && QChar::isLowSurrogate(*at)) {
                const char32_t point = QChar::surrogateToUcs4(unit, *at++);
                *out++ = char(0xF0 | point >> 18);
                *out++ = char(0x80 | ((point >> 12) & 0x3F));
                *out++ = char(0x80 | ((point >> 6) & 0x3F));
                *out++ = char(0x80 | (point & 0x3F));
            } else {
                // A surrogate without its partner has no UTF-8 form.
                out = writeUnicodeEscape(out, unit);
            }
        }
        m_cursor = out;
    }
    put('"');
}

}
