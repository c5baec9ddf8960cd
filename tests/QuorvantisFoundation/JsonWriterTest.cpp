// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/JsonWriter.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The smallest buffer the writer takes: every value crosses a hand-over to the sink.
constexpr qsizetype kTinyBuffer = 1;

// Qt's compact bytes with the writer's one difference: U+FEFF escaped, which Qt writes raw.
QByteArray qtText(const QJsonArray &array)
{
    // These three bytes are the UTF-8 form of U+FEFF alone, and in valid UTF-8 they can't straddle
    // two characters, so replacing them in the finished bytes touches nothing else.
    return QJsonDocument(array).toJson(QJsonDocument::Compact).replace("\xEF\xBB\xBF", "\\ufeff");
}

// Joins the pieces the sink receives, so that output made with different buffer sizes can be
// compared byte for byte. finish() has to come before the return: what the buffer still holds
// reaches `bytes` through it.
QByteArray written(const std::function<void(json::Writer &)> &write, qsizetype bufferBytes)
{
    QByteArray bytes;
    json::Writer writer([&bytes](QByteArrayView piece) { bytes.append(piece); }, bufferBytes);
    write(writer);
    writer.finish();
    return bytes;
}

// Each text as an element of one array, through the writer with a large and with a tiny buffer.
void expectTextsWrittenAsQtDoes(const QStringList &texts)
{
    const auto write = [&texts](json::Writer &writer) {
        writer.beginArray();
        for (const QString &text : texts)
            writer.text(text);
        writer.endArray();
    };
    const QByteArray expected = qtText(QJsonArray::fromStringList(texts));
    EXPECT_EQ(written(write, 1024 * 1024), expected);
    EXPECT_EQ(written(write, kTinyBuffer), expected);
}

QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (const char16_t unit : codeUnits)
        text.append(QChar(unit));
    return text;
}

TEST(JsonWriter, TextsAreWrittenAsQtWritesThem)
{
    // The surrogate cases turn on neighbours: a letter splits a pair, a pair stands in the wrong
    // order, and in D83D D83D DE00 the first is alone while the other two make one character. The
    // last text takes 1000 + 4 + 2000 bytes between its quotes, as each quotation mark gains a
    // backslash.
    expectTextsWrittenAsQtDoes({
        QString(),
        QStringLiteral("plain words and digits 0123456789"),
        QStringLiteral("a \"quote\", a back\\slash and a /slash"),
        QStringLiteral("\b\f\n\r\t and \x01\x1f and \x7f"),
        QString(QChar(u'\0')) + QStringLiteral("after a zero"),
        QStringLiteral("Café, Ünïcödé, 中文, Ελληνικά"),
        QStringLiteral("an emoji 😀 and a flag 🇩🇪"),
        units({u'a', 0x2028, u'b', 0x2029, u'c'}),
        units({0xFEFF, u'x', 0xFFFE, 0xFFFF}),
        units({0xD800}),
        units({u'x', 0xDFFF}),
        units({0xD83D, u'a', 0xDE00}),
        units({0xDE00, 0xD83D}),
        units({0xD83D, 0xD83D, 0xDE00}),
        QString(1000, u'x') + units({0xD83D, 0xDE00}) + QString(1000, u'"'),
    });
}

TEST(JsonWriter, EveryCodeUnitIsWrittenAsQtWritesIt)
{
    QStringList alone;
    QString inTurn;
    // The counter is wider than char16_t: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (uint unit = 0; unit <= 0xFFFF; ++unit) {
        alone.append(QString(QChar(char16_t(unit))));
        // Side by side, the surrogates meet as a pair in one place, DBFF then DC00, which encode
        // U+10FC00; the rest stay unpaired.
        inTurn.append(QChar(char16_t(unit)));
    }
    expectTextsWrittenAsQtDoes(alone);
    expectTextsWrittenAsQtDoes({inTurn});
}

TEST(JsonWriter, MixedTextsAroundTheFourUnitStepsAreWrittenAsQtWritesThem)
{
    const std::array<char16_t, 12> alphabet{u'a', u' ', u'"', u'\\', u'\n', 0x01, 0x7f, 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0x2028};
    QRandomGenerator random(56);
    QStringList texts;
    for (int count = 0; count < 2000; ++count) {
        QString text;
        // bounded(24) yields 0 to 23, so empty texts and lengths that are no multiple of four can
        // occur.
        const int length = random.bounded(24);
        for (int index = 0; index < length; ++index)
            text.append(QChar(alphabet[random.bounded(int(alphabet.size()))]));
        texts.append(text);
    }
    expectTextsWrittenAsQtDoes(texts);
}

TEST(JsonWriter, NumbersAreWrittenInQtsForms)
{
    const double limit = 9007199254740992.0; // 2^53
    // The values surround points where a number's form may change: 2^53, beyond which doubles skip
    // whole numbers (limit + 2 is the next one), and 2^63, the first whole number too large for
    // qint64. NaN and the infinities have no JSON form, so the expected text is what Qt puts in
    // their place.
    const std::vector<double> numbers{
        0, -0.0, 1, -1, 12.5, 0.1, 1.0 / 3, 786000000, 786000000.5, -786000000.25, 1e-4, 1e-5, 0.00012,
        1.5e-7, 100, 1e15, 4503599627370496, 4600000000000000, 9e15, 9.1e15, -9.1e15, limit, -limit, limit + 2,
        1e16, 123456789012345678.0, 9.2e18, 9223372036854775808.0, 1e21, 1e300, 5e-324,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
    };
    QJsonArray expected;
    for (const double number : numbers)
        expected.append(number);
    const auto write = [&numbers](json::Writer &writer) {
        writer.beginArray();
        for (const double number : numbers)
            writer.number(number);
        writer.endArray();
    };
    EXPECT_EQ(written(write, 1024 * 1024), qtText(expected));
    EXPECT_EQ(written(write, kTinyBuffer), qtText(expected));
}

TEST(JsonWriter, ObjectsAndArraysAreWrittenCompactlyAsQtWritesThem)
{
    const QJsonObject expected{
        {"empty list", QJsonArray()},
        {"empty object", QJsonObject()},
        {"flags", QJsonArray{true, false}},
        {"nested", QJsonArray{QJsonObject{{"a", QJsonArray{QJsonArray{}, QJsonObject{}}}, {"b", 2}}, 3}},
        {"name with \"quotes\"", QStringLiteral("é")},
    };
    // QJsonObject sorts its members by name, while the writer emits them in the order of the
    // calls. The keys here therefore follow Qt's order, not that of the list above: "name with"
    // precedes "nested" because a sorts before e.
    const auto write = [](json::Writer &writer) {
        writer.beginObject();
        writer.key(u"empty list");
        writer.beginArray();
        writer.endArray();
        writer.key(u"empty object");
        writer.beginObject();
        writer.endObject();
        writer.key(u"flags");
        writer.beginArray();
        writer.boolean(true);
        writer.boolean(false);
        writer.endArray();
        writer.key(u"name with \"quotes\"");
        writer.text(u"é");
        writer.key(u"nested");
        writer.beginArray();
        writer.beginObject();
        writer.key(u"a");
        writer.beginArray();
        writer.beginArray();
        writer.endArray();
        writer.beginObject();
        writer.endObject();
        writer.endArray();
        writer.key(u"b");
        writer.number(2);
        writer.endObject();
        writer.number(3);
        writer.endArray();
        writer.endObject();
    };
    const QByteArray qt = QJsonDocument(expected).toJson(QJsonDocument::Compact);
    EXPECT_EQ(written(write, 1024 * 1024), qt);
    EXPECT_EQ(written(write, kTinyBuffer), qt);
}

TEST(JsonWriter, TheSinkGetsFullBuffersAndTheRestAtFinish)
{
    QList<qsizetype> pieces;
    json::Writer writer([&pieces](QByteArrayView piece) { pieces.append(piece.size()); }, 100);
    writer.text(QString(250, u'x'));
    // Two quotation marks and 250 letters make 252 bytes, more than the 100 the buffer takes, so
    // pieces must arrive before finish().
    EXPECT_FALSE(pieces.isEmpty());
    for (const qsizetype piece : pieces)
        EXPECT_LE(piece, 100);

    // The remainder goes to the same sink, so the sum has to be taken after this call.
    writer.finish();
    qsizetype total = 0;
    for (const qsizetype piece : pieces)
        total += piece;
    EXPECT_EQ(total, 252);
}

}
