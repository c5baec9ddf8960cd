// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/JsonTree.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <variant>

namespace {

// What Qt reads from `bytes`, or nothing when it refuses them.
std::optional<QJsonValue> qtReading(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

std::optional<QJsonValue> treeReading(const QByteArray &bytes)
{
    try {
        const json::Tree tree(bytes);
        return tree.root().toJsonValue();
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// Every name and text in `value`, in document order: what a reader of it gets as strings.
QStringList textsOf(const QJsonValue &value)
{
    QStringList texts;
    if (value.isString()) {
        texts.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            texts.append(textsOf(element));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            texts.append(member.key());
            texts.append(textsOf(member.value()));
        }
    }
    return texts;
}

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Documents Qt accepts and documents it refuses, for every way of reading a Tree.
std::vector<std::pair<const char *, QByteArray>> documents()
{
    return {
        {"an empty object", "{}"},
        {"white space around", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n"},
        {"every kind of value",
         R"({"text":"words","number":12.5,"whole":786000000,"yes":true,"no":false,"none":null,"list":[{},[]]})"},
        {"escapes", R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00"])"},
        {"a lone surrogate escape", R"(["\ud800"])"},
        {"multi-byte text", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]"},
        {"a name given twice", R"({"a":1,"b":2,"a":3})"},
        {"an escaped name", R"({"\u0061":1})"},
        {"negative zero", "[-0, -0.0, 0e5]"},
        {"large whole numbers", "[9007199254740993, -9223372036854775808, 18446744073709551616]"},
        {"exponents", "[1e3, 1E-3, 2.5e+2, 123456789012345678901234567890e-10]"},
        {"1024 levels", nested(1024)},
        {"1025 levels", nested(1025)},
        {"an empty document", ""},
        {"only white space", "  "},
        {"a bare text", "\"text\""},
        {"a bare number", "12"},
        {"garbage after the value", "{} x"},
        {"two values", "{}{}"},
        {"a trailing comma", "[1,]"},
        {"a missing comma", "[1 2]"},
        {"a missing colon", R"({"a" 1})"},
        {"a name that is not a text", "{a:1}"},
        {"an unterminated object", R"({"a":1)"},
        {"an unterminated array", "[1"},
        {"an unterminated text", "[\"abc"},
        {"a control character in a text", "[\"a\tb\"]"},
        {"an unknown escape", R"(["\x"])"},
        {"a short unicode escape", R"(["\u12"])"},
        {"a leading zero", "[01]"},
        {"a bare point", "[1.]"},
        {"a leading point", "[.5]"},
        {"a plus sign", "[+1]"},
        {"an empty exponent", "[1e]"},
        {"a number too large", "[1e400]"},
        {"a cut literal", "[tru]"},
        {"a literal in capitals", "[True]"},
        {"invalid UTF-8", "[\"\xC3\x28\"]"},
        {"an overlong sequence", "[\"\xC0\xAF\"]"},
        {"a surrogate in UTF-8", "[\"\xED\xA0\x80\"]"},
        {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]"},
        {"a cut sequence", "[\"\xE2\x82\"]"},
        {"a title of two lines with a U+FEFF after the break", "[\"Call notes\\n\xEF\xBB\xBFsecond line\"]"},
        {"a byte-order mark first", "\xEF\xBB\xBF{\"a\":[1,\"b\"]}"},
        {"a byte-order mark, then white space", "\xEF\xBB\xBF \n[]"},
        {"a byte-order mark alone", "\xEF\xBB\xBF"},
        {"a byte-order mark before a cut document", "\xEF\xBB\xBF["},
        {"white space before a byte-order mark", " \xEF\xBB\xBF{}"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
        {"a byte-order mark between values", "[\xEF\xBB\xBF" "1]"},
        {"a byte-order mark after the value", "{}\xEF\xBB\xBF"},
        {"a cut byte-order mark", "\xEF\xBB{}"},
        {"a byte-order mark before a bare value", "\xEF\xBB\xBF" "1"},
        {"elements of both kinds, deep and broken", R"({"list":[{"a":[1,{"b":"c"}]},[2,[3]],4],"other":{"d":[]}})"},
        {"a broken text inside an element", "{\"list\":[{\"a\":\"\xC3\x28\"}]}"},
        {"a broken number inside an element", R"({"list":[{"a":[1e]}]})"},
        {"a sign alone inside an element", R"({"list":[{"a":-}]})"},
        {"a sign and a point inside an element", R"({"list":[[-.]]})"},
        {"numbers of every form inside an element",
         R"({"list":[{"a":[-0,1.,.5,-.5,0.0000000000000000001,12345678901234567890123,1e-400,-1E+2]}]})"},
        {"an unterminated element", R"({"list":[{"a":1)"},
        {"1025 levels inside an element", "{\"list\":[" + nested(1023) + "]}"},
    };
}

TEST(JsonTree, AcceptsAndReadsExactlyWhatQtDoes)
{
    for (const auto &[name, bytes] : documents()) {
        SCOPED_TRACE(name);
        const std::optional<QJsonValue> expected = qtReading(bytes);
        const std::optional<QJsonValue> read = treeReading(bytes);
        EXPECT_EQ(read.has_value(), expected.has_value());
        if (read && expected) {
            EXPECT_EQ(*read, *expected);
        }
    }
}

// U+FEFF, raw, is kept wherever it stands, also at the start of a text without escapes, where Qt's
// reader drops it: the texts read are those Qt reads from the same document with each U+FEFF
// escaped, which it keeps everywhere.
TEST(JsonTree, ByteOrderMarksAreKeptWhereverTheyStand)
{
    const std::vector<std::pair<const char *, QByteArray>> documents = {
        {"a byte-order mark alone", "[\"\xEF\xBB\xBF\"]"},
        {"a byte-order mark first", "[\"\xEF\xBB\xBFtext\"]"},
        {"a byte-order mark inside", "[\"te\xEF\xBB\xBFxt\"]"},
        {"a byte-order mark last", "[\"text\xEF\xBB\xBF\"]"},
        {"a byte-order mark first in a name", "{\"\xEF\xBB\xBFname\":1}"},
        {"a byte-order mark before an escape", "[\"\xEF\xBB\xBF" "a\\n\"]"},
        {"a byte-order mark after each escape",
         "[\"\\\"\xEF\xBB\xBF\", \"\\\\\xEF\xBB\xBF\", \"\\/\xEF\xBB\xBF\", \"\\b\xEF\xBB\xBF\", \"\\f\xEF\xBB\xBF\", "
         "\"\\n\xEF\xBB\xBF\", \"\\r\xEF\xBB\xBF\", \"\\t\xEF\xBB\xBF\", \"\\u0041\xEF\xBB\xBF\", \"\\ufeff\xEF\xBB\xBF\"]"},
        {"byte-order marks after an escape and between escapes",
         "[\"\\n\xEF\xBB\xBF\xEF\xBB\xBF\\t\xEF\xBB\xBF" "a\\r\"]"},
    };
    for (const auto &[name, bytes] : documents) {
        SCOPED_TRACE(name);
        const std::optional<QJsonValue> expected = qtReading(QByteArray(bytes).replace("\xEF\xBB\xBF", "\\ufeff"));
        ASSERT_TRUE(expected);
        const std::optional<QJsonValue> read = treeReading(bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(textsOf(*read), textsOf(*expected));
        EXPECT_EQ(textsOf(*read).join(QString()).count(QChar::ByteOrderMark), bytes.count("\xEF\xBB\xBF") + bytes.count("\\ufeff"));
    }
}

TEST(JsonTree, LongTextsKeepEveryCharacterAroundTheEightByteSteps)
{
    for (const QByteArray &text : {QByteArray(37, 'a') + "\\\"b" + QByteArray(9, 'c'),
                                   QByteArray(15, 'x') + "\xC3\xA9" + QByteArray(20, 'y'),
                                   QByteArray(20, 'a') + '\x01' + QByteArray(20, 'a'),
                                   QByteArray(64, 'z')}) {
        const QByteArray document = "[\"" + text + "\"]";
        ASSERT_TRUE(qtReading(document));
        EXPECT_EQ(treeReading(document), qtReading(document));
    }
    EXPECT_FALSE(treeReading("[\"" + QByteArray(20, 'a') + "\xFF" + QByteArray(20, 'a') + "\"]"));
}

// The reason a Tree gives for refusing `bytes`, folded at `depth` (none: not folded); empty when it
// accepts them.
QString refusal(const QByteArray &bytes, std::optional<int> depth)
{
    try {
        if (depth) {
            const json::Tree folded(bytes, *depth);
        } else {
            const json::Tree whole(bytes);
        }
    } catch (const JsonError &error) {
        return error.description();
    }
    return {};
}

// A folded Tree checks the whole document as a Tree does: it refuses what Qt refuses, with the same
// reason, and what it accepts reads as Qt reads it.
TEST(JsonTree, AFoldedTreeChecksTheWholeDocument)
{
    for (const int depth : {1, 2, 3}) {
        for (const auto &[name, bytes] : documents()) {
            SCOPED_TRACE(std::string(name) + " folded at " + std::to_string(depth));
            EXPECT_EQ(refusal(bytes, depth), refusal(bytes, std::nullopt));
            const std::optional<QJsonValue> expected = qtReading(bytes);
            if (!expected)
                continue;
            const json::Tree tree(bytes, depth);
            EXPECT_EQ(tree.root().toJsonValue(), *expected);
        }
    }
}

// The objects of a folded level are read in Trees of their own, as the whole document's Tree
// reads them; the levels above stay as they are.
TEST(JsonTree, AFoldedObjectIsReadInATreeOfItsOwn)
{
    const QByteArray bytes = R"({"recordings":[{"id":"a","segments":[{"text":"caf\u00e9"},{"text":"two"}]},)"
                             R"( {"id":"b","segments":[],"id":"c"}],"count":2,"receipts":[]})";
    const json::Tree whole(bytes);
    const json::Tree folded(bytes, 2);
    const json::TreeObject root = json::rootObject(folded);
    EXPECT_EQ(json::requireDouble(root, QStringLiteral("count")), 2);
    const QList<json::TreeObject> recordings =
        json::requireObjectElements(json::requireArray(root, QStringLiteral("recordings")), QStringLiteral("recordings"));
    const QList<json::TreeObject> expected = json::requireObjectElements(
        json::requireArray(json::rootObject(whole), QStringLiteral("recordings")), QStringLiteral("recordings"));
    ASSERT_EQ(recordings.size(), 2);
    for (qsizetype index = 0; index < recordings.size(); ++index) {
        const json::Tree own(recordings[index]);
        const json::TreeObject entry = json::rootObject(own);
        EXPECT_EQ(entry.toJsonObject(), expected[index].toJsonObject());
        EXPECT_EQ(json::requireString(entry, QStringLiteral("id")), json::requireString(expected[index], QStringLiteral("id")));
    }
    const json::Tree first(recordings[0]);
    const QList<json::TreeObject> segments = json::requireObjectElements(
        json::requireArray(json::rootObject(first), QStringLiteral("segments")), QStringLiteral("segments"));
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(json::requireString(segments[0], QStringLiteral("text")), QStringLiteral("caf\u00e9"));
}

// The objects handed over as one list is read, with the places they keep once folded: what Qt
// reads of each (in a Tree of its own), in document order; and whether each text handed over was
// the document's own bytes at its place, not a copy.
struct HandedOver {
    QList<QJsonObject> objects;
    QList<qsizetype> positions;
    bool inPlace = true;
};

// A Tree of `bytes` that hands over the objects of the root's member "list", or the reason it
// refuses them.
std::variant<HandedOver, QString> readingTheList(const QByteArray &bytes,
                                                 const std::function<void(const json::Tree &)> &check = {})
{
    HandedOver handed;
    try {
        const json::Tree tree(bytes, json::Tree::ListReader {
            .member = QStringLiteral("list"),
            .read = [&handed, &bytes](QByteArrayView object, qsizetype position) {
                const json::Tree own(object.toByteArray());
                handed.objects.append(json::rootObject(own).toJsonObject());
                handed.positions.append(position);
                handed.inPlace = handed.inPlace && object.data() == bytes.constData() + position;
            },
        });
        if (check)
            check(tree);
    } catch (const JsonError &error) {
        return error.description();
    }
    return handed;
}

// A Tree that hands over a list checks the whole document as a folded one does and reads the same;
// every object of the list is handed over once, as its own text in the document, which reads as Qt
// reads that object, at the place it keeps folded.
TEST(JsonTree, TheObjectsOfOneListAreHandedOverAsTheDocumentIsRead)
{
    for (const auto &[name, bytes] : documents()) {
        SCOPED_TRACE(name);
        const auto reading = readingTheList(bytes, [&bytes](const json::Tree &tree) {
            EXPECT_EQ(tree.root().toJsonValue(), qtReading(bytes));
        });
        const QString refused = refusal(bytes, 2);
        if (!refused.isEmpty()) {
            EXPECT_EQ(std::get<QString>(reading), refused);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<HandedOver>(reading));
        QList<QJsonObject> expected;
        for (const QJsonValue &element : qtReading(bytes)->toObject().value(QStringLiteral("list")).toArray()) {
            if (element.isObject())
                expected.append(element.toObject());
        }
        EXPECT_EQ(std::get<HandedOver>(reading).objects, expected);
        EXPECT_TRUE(std::get<HandedOver>(reading).inPlace);
    }

    // Only the objects of the root's member of that name, each list given in turn: its arrays,
    // numbers and deeper objects stay folded, as do the objects of another member.
    const QByteArray bytes = R"({"other":[{"a":1}],"list":[{"id":"a","deep":{"list":[{"b":2}]}},[{"c":3}],4,)"
                             R"({"text":"café","id":"b","id":"c"}],"list":[{}],"last":{"list":[{"d":4}]}})";
    QList<qsizetype> folded;
    const auto reading = readingTheList(bytes, [&folded](const json::Tree &tree) {
        const QJsonObject root = tree.root().toJsonValue().toObject();
        ASSERT_EQ(root.value(QStringLiteral("list")), QJsonArray {QJsonObject()});
        const json::TreeObject object = json::rootObject(tree);
        for (const json::TreeValue &element : json::requireArray(object, QStringLiteral("list")))
            folded.append(element.toObject().position());
    });
    ASSERT_TRUE(std::holds_alternative<HandedOver>(reading));
    const HandedOver &handed = std::get<HandedOver>(reading);
    EXPECT_EQ(handed.objects, (QList<QJsonObject> {json::parseObject(R"({"id":"a","deep":{"list":[{"b":2}]}})"),
                                                   json::parseObject(R"({"text":"caf\u00e9","id":"c"})"), QJsonObject()}));
    ASSERT_EQ(handed.positions.size(), 3);
    EXPECT_EQ(bytes.mid(handed.positions[0], 9), QByteArray(R"({"id":"a")"));
    EXPECT_EQ(bytes.mid(handed.positions[1], 7), QByteArray(R"({"text")"));
    EXPECT_EQ(folded, QList<qsizetype> {handed.positions[2]});

    // A document broken after the list is refused all the same.
    const auto broken = readingTheList(R"({"list":[{"a":1},{"b":2}],"tail":[1e]})");
    EXPECT_EQ(std::get<QString>(broken), QStringLiteral("The data is not valid: illegal number."));
}

TEST(JsonTree, TheStrictReadersApplyTheirRulesToATree)
{
    const json::Tree tree(R"({"text":"words","number":2.5,"flag":true,"none":null,"id":"10000000-0000-4000-8000-000000000000",)"
                          R"("list":[{"a":1},{"a":2}],"texts":["x","y"],"mixed":[{},1]})");
    const json::TreeObject object = json::rootObject(tree);

    EXPECT_EQ(json::requireString(object, QStringLiteral("text")), QStringLiteral("words"));
    EXPECT_EQ(json::optionalString(object, QStringLiteral("none")), std::nullopt);
    EXPECT_EQ(json::optionalString(object, QStringLiteral("absent")), std::nullopt);
    EXPECT_EQ(json::requireDouble(object, QStringLiteral("number")), 2.5);
    EXPECT_TRUE(json::requireBool(object, QStringLiteral("flag")));
    EXPECT_EQ(json::requireUuid(object, QStringLiteral("id")), QUuid(QStringLiteral("10000000-0000-4000-8000-000000000000")));
    EXPECT_EQ(json::requireObjectElements(json::requireArray(object, QStringLiteral("list")), QStringLiteral("list")).size(), 2);
    EXPECT_EQ(json::requireStringElements(json::requireArray(object, QStringLiteral("texts")), QStringLiteral("texts")),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));

    const auto fails = [](const std::function<void()> &read) {
        try {
            read();
        } catch (const JsonError &error) {
            return error.description();
        }
        return QString();
    };
    EXPECT_EQ(fails([&] { json::requireString(object, QStringLiteral("none")); }),
              QStringLiteral("The data is not valid: \"none\" is missing."));
    EXPECT_EQ(fails([&] { json::requireString(object, QStringLiteral("number")); }),
              QStringLiteral("The data is not valid: \"number\" is not a text."));
    EXPECT_EQ(fails([&] { json::requireUuid(object, QStringLiteral("text")); }),
              QStringLiteral("The data is not valid: \"text\" is not an identifier."));
    EXPECT_EQ(fails([&] { json::requireObjectElements(json::requireArray(object, QStringLiteral("mixed")), QStringLiteral("mixed")); }),
              QStringLiteral("The data is not valid: \"mixed\" is not a list of objects."));
    EXPECT_EQ(fails([&] { json::rootObject(json::Tree("[]")); }),
              QStringLiteral("The data is not valid: an object was expected."));
}

}
