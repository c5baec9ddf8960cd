// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <functional>

namespace json {

// A compact JSON document written in one pass, for large documents: the bytes are exactly those
// QJsonDocument::toJson(QJsonDocument::Compact) gives for the same values, without building them
// first, with one difference: U+FEFF is written as \ufeff, where Qt writes it raw and its reader
// then drops it at the start of a text. Texts take Qt's escapes (\" \\ \b \f \n \r \t, \u00xx for
// the other control characters, \udxxx for a surrogate without its partner) and are UTF-8
// otherwise; a whole number within ±2^53 is written as an integer, any other number in Qt's
// shortest form, NaN and the infinities as null. Qt sorts an object's members by name: the caller writes them in that order.
//
// The text goes into one buffer of a fixed size; whenever it is full, and at finish(), its
// contents go to the sink, and the buffer is used again.
class Writer {
public:
    using Sink = std::function<void(QByteArrayView bytes)>;

    explicit Writer(Sink sink, qsizetype bufferBytes = 1024 * 1024);
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the open object.
    void key(QStringView name);
    void text(QStringView text);
    void number(double number);
    void boolean(bool boolean);

    // Hands what the buffer still holds to the sink.
    void finish();

private:
    // The longest form one step of text takes: an escape of six bytes.
    static constexpr qsizetype kLongestStep = 6;
    // Room for any number or literal.
    static constexpr qsizetype kLongestNumber = 32;

    void separate();
    void put(char character);
    void room(qsizetype bytes);
    void flush();
    void writeEscaped(QStringView text);

    Sink m_sink;
    QByteArray m_buffer;
    char *m_cursor = nullptr;
    char *m_end = nullptr;
    // A value was written at this level: the next one takes a comma.
    bool m_followsValue = false;
};

}
