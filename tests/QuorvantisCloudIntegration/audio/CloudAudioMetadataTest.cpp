// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/audio/CloudAudioMetadata.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace cloud_audio_metadata_test {

// Checks the service's JSON description of a recording in its two steps: decoding the body, then
// validating the decoded fields against a given time. One valid document is the starting point,
// and small helpers change a field or two so that a row breaks the rule it is named after. A
// validation failure is compared by its sentence, which also shows which rule was applied first
// when several are broken. A body that cannot be decoded ends earlier, with a different error
// type.
const QString kInvalid = QStringLiteral("The service returned invalid audio metadata.");
const QString kInvalidExpiry = QStringLiteral("The service returned an invalid audio expiry.");
const QString kExpired = QStringLiteral("This recording's cloud audio has expired. The transcript is still available.");
const QString kNotSaved =
    QStringLiteral("Audio was not saved across devices or its retention period has expired. The transcript is still available.");
// Sixty-four lower-case hexadecimal digits. Index 10 holds an 'a', which the digest rows replace
// with an 'A' or a 'g' to break only the letter case or only the alphabet.
const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// A fixed UTC time passed to validation, so the expiry rows give the same result whenever the
// tests run.
const QDateTime kNow(QDate(2025, 1, 31), QTime(8, 0), Qt::UTC);

// One second of canonical audio, described as the service would.
QJsonObject cloudAudioMetadataDocument()
{
    // The numbers depend on each other: 24000 samples of 2 bytes on one channel make 48000 PCM
    // bytes, a 44-byte header brings the file to 48044, and the exact duration would be 1000 ms.
    // The 0.9 ms on top is deliberate and lies within the tolerance. There is no expiry, which is
    // also valid.
    return {{QStringLiteral("state"), QStringLiteral("available")},
            {QStringLiteral("format"), QJsonObject{{QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
                                                   {QStringLiteral("sampleRate"), 24000},
                                                   {QStringLiteral("channels"), 1},
                                                   {QStringLiteral("bitsPerSample"), 16}}},
            {QStringLiteral("byteLength"), 48044},
            {QStringLiteral("pcmBytes"), 48000},
            {QStringLiteral("durationMs"), 1000.9},
            {QStringLiteral("sha256"), kDigest}};
}

// The sentence validation failed with; empty when it passed.
QString cloudAudioMetadataOutcome(const QJsonObject &document)
{
    // Only a ProductError is turned into a sentence. An exception of another type leaves the
    // function and fails the test, so a row cannot pass by failing in an unexpected way.
    try {
        const CloudAudioMetadata::Verified verified =
            CloudAudioMetadata::decode(QJsonDocument(document).toJson()).validated(kNow);
        // An accepted document must also hand on its own length and digest, so each accepted row
        // checks the returned values too.
        EXPECT_EQ(verified.length, document.value(QStringLiteral("byteLength")).toInteger());
        EXPECT_EQ(verified.hash, document.value(QStringLiteral("sha256")).toString());
    } catch (const ProductError &error) {
        return error.description();
    }
    return {};
}

// Changes one field inside the nested format object and leaves the rest valid. The object read
// from the document is a copy, so it has to be inserted again for the change to count.
QJsonObject withFormat(const QString &key, const QJsonValue &value)
{
    QJsonObject document = cloudAudioMetadataDocument();
    QJsonObject format = document.value(QStringLiteral("format")).toObject();
    format.insert(key, value);
    document.insert(QStringLiteral("format"), format);
    return document;
}

// Changes one top-level field of the valid document, or drops it when the value is undefined.
// Fields derived from it are not adjusted, so a row that needs consistent numbers sets them
// itself.
QJsonObject with(const QString &key, const QJsonValue &value)
{
    QJsonObject document = cloudAudioMetadataDocument();
    if (value.isUndefined())
        document.remove(key);
    else
        document.insert(key, value);
    return document;
}

TEST(CloudAudioMetadataTest, EveryRuleOfTheDescriptionDecidesWithItsOwnSentence)
{
    struct Row {
        const char *name;
        QJsonObject document;
        QString sentence;
    };
    // Passed as a value to mean that the key should be missing, which is different from a key
    // holding null.
    const QJsonValue absent(QJsonValue::Undefined);
    const Row rows[] = {
        {"one second, 0.9 ms off", cloudAudioMetadataDocument(), {}},
        {"exact duration, null expiry and reason, unknown key",
         [] {
             // A null expiry or reason counts as not given, and a key the decoder does not know is
             // ignored.
             QJsonObject document = with(QStringLiteral("durationMs"), 1000.0);
             document.insert(QStringLiteral("expiresAt"), QJsonValue::Null);
             document.insert(QStringLiteral("reason"), QJsonValue::Null);
             document.insert(QStringLiteral("storageClass"), QStringLiteral("cold"));
             return document;
         }(),
         {}},
        {"duration 1.5 ms off", with(QStringLiteral("durationMs"), 1001.5), kInvalid},
        {"duration 1.0 ms short", with(QStringLiteral("durationMs"), 999.0), {}},
        {"no duration", with(QStringLiteral("durationMs"), absent), kInvalid},
        {"byte length one more", with(QStringLiteral("byteLength"), 48045), kInvalid},
        {"no byte length", with(QStringLiteral("byteLength"), absent), kInvalid},
        {"no PCM length", with(QStringLiteral("pcmBytes"), absent), kInvalid},
        {"odd PCM length",
         [] {
             // The other two fields follow the odd length, 47999 + 44 = 48043 and 47999 / 48 =
             // 999.98 ms, so the half sample is the only thing wrong.
             QJsonObject document = with(QStringLiteral("pcmBytes"), 47999);
             document.insert(QStringLiteral("byteLength"), 48043);
             document.insert(QStringLiteral("durationMs"), 999.98);
             return document;
         }(),
         kInvalid},
        {"no PCM",
         [] {
             // A header without audio: 44 bytes and 0 ms agree with each other, so the row fails
             // only because there is no PCM.
             QJsonObject document = with(QStringLiteral("pcmBytes"), 0);
             document.insert(QStringLiteral("byteLength"), 44);
             document.insert(QStringLiteral("durationMs"), 0);
             return document;
         }(),
         kInvalid},
        {"thirty minutes and one sample",
         [] {
             // Thirty minutes are 1800 seconds of 48000 bytes, or 86,400,000, and one more sample
             // adds 2. That sample lasts about 0.04 ms, so the rounded duration stays within
             // tolerance and only the length limit is broken.
             QJsonObject document = with(QStringLiteral("pcmBytes"), 86'400'002);
             document.insert(QStringLiteral("byteLength"), 86'400'046);
             document.insert(QStringLiteral("durationMs"), 1'800'000.0);
             return document;
         }(),
         kInvalid},
        {"thirty minutes",
         [] {
             // The limit itself is still allowed.
             QJsonObject document = with(QStringLiteral("pcmBytes"), 86'400'000);
             document.insert(QStringLiteral("byteLength"), 86'400'044);
             document.insert(QStringLiteral("durationMs"), 1'800'000.0);
             return document;
         }(),
         {}},
        {"no format", with(QStringLiteral("format"), absent), kInvalid},
        {"48 kHz", withFormat(QStringLiteral("sampleRate"), 48000), kInvalid},
        {"stereo", withFormat(QStringLiteral("channels"), 2), kInvalid},
        {"8 bits", withFormat(QStringLiteral("bitsPerSample"), 8), kInvalid},
        {"float", withFormat(QStringLiteral("encoding"), QStringLiteral("pcm_f32le")), kInvalid},
        {"digest with an upper-case A", with(QStringLiteral("sha256"), QString(kDigest).replace(10, 1, u'A')), kInvalid},
        {"digest with a g", with(QStringLiteral("sha256"), QString(kDigest).replace(10, 1, u'g')), kInvalid},
        {"digest one short", with(QStringLiteral("sha256"), kDigest.left(63)), kInvalid},
        {"no digest", with(QStringLiteral("sha256"), absent), kInvalid},
        {"whole-second expiry", with(QStringLiteral("expiresAt"), QStringLiteral("2030-01-01T00:00:00Z")), {}},
        {"fractional expiry", with(QStringLiteral("expiresAt"), QStringLiteral("2030-01-01T00:00:00.250Z")), {}},
        {"bare date", with(QStringLiteral("expiresAt"), QStringLiteral("2030-01-01")), kInvalidExpiry},
        {"trailing line feed", with(QStringLiteral("expiresAt"), QStringLiteral("2030-01-01T00:00:00Z\n")), kInvalidExpiry},
        {"expiry now", with(QStringLiteral("expiresAt"), QStringLiteral("2025-01-31T08:00:00Z")), kExpired},
        {"expiry a millisecond later", with(QStringLiteral("expiresAt"), QStringLiteral("2025-01-31T08:00:00.001Z")), {}},
        {"withdrawn, with a reason",
         [] {
             // A given reason does not change the sentence the user sees.
             QJsonObject document = with(QStringLiteral("state"), QStringLiteral("deleted"));
             document.insert(QStringLiteral("reason"), QStringLiteral("retention_elapsed"));
             return document;
         }(),
         kNotSaved},
        // The state is looked at first.
        {"pending without a format",
         [] {
             // A missing format alone gives the invalid sentence, as an earlier row shows. Getting
             // the not-saved sentence here proves that the state was decided before it.
             QJsonObject document = with(QStringLiteral("state"), QStringLiteral("pending"));
             document.remove(QStringLiteral("format"));
             return document;
         }(),
         kNotSaved},
        {"invalid and expired", [] {
             // Both the byte length and the expiry are wrong, and the sentence is the one for the
             // length: the description is checked before its expiry is compared with the time.
             QJsonObject document = with(QStringLiteral("byteLength"), 48045);
             document.insert(QStringLiteral("expiresAt"), QStringLiteral("2001-01-01T00:00:00Z"));
             return document;
         }(),
         kInvalid},
    };
    for (const Row &row : rows)
        EXPECT_EQ(cloudAudioMetadataOutcome(row.document), row.sentence) << row.name;
}

// Separates decoding from validation: these bodies fail before any rule about the recording is
// applied, so callers see a JsonError and no product sentence.
TEST(CloudAudioMetadataTest, ABodyThatIsNotADescriptionIsAJsonError)
{
    const QJsonObject noEncoding = [] {
        QJsonObject document = cloudAudioMetadataDocument();
        // Replaces the whole format object with one that lacks its encoding. A missing format is
        // left for validation to refuse, but a format that is present and incomplete already fails
        // decoding.
        document.insert(QStringLiteral("format"), QJsonObject{{QStringLiteral("sampleRate"), 24000}});
        return document;
    }();
    // Besides text that is not JSON and a top-level array, the list has fields of the wrong kind:
    // a number written as a string, and a byte length that is not whole. Numbers are not converted
    // or rounded to make them fit.
    for (const QByteArray &body : {QByteArray("<html>busy</html>"), QByteArray("[]"), QByteArray(R"({"format":null})"),
                                   QByteArray(R"({"state":"available","pcmBytes":"48000"})"),
                                   QByteArray(R"({"state":"available","byteLength":48044.5})"),
                                   QJsonDocument(noEncoding).toJson()}) {
        EXPECT_THROW(CloudAudioMetadata::decode(body), JsonError) << body.toStdString();
    }
}

} // namespace cloud_audio_metadata_test
