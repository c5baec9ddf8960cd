// SPDX-License-Identifier: GPL-3.0-or-later
#include "CloudAudioMetadata.h"

#include "CanonicalCloudWAV.h"

#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <algorithm>
#include <cmath>

namespace {

// 48 bytes a millisecond are 24 mono samples of 2 bytes, or 24,000 samples a second, so this has
// to change together with the accepted format.
constexpr double kPCMBytesPerMillisecond = 48.0;
// Allowed either way, limits included: 96,000 PCM bytes last 2,000 ms, so 1,999 to 2,001 pass and
// 2,001.5 fails.
constexpr double kDurationToleranceMs = 1.0;

ProductError invalidMetadata()
{
    return ProductError(QStringLiteral("The service returned invalid audio metadata."));
}

// Case matters because CloudAudioDownload compares this text directly with its own lower-case
// digest; an upper-case one would never match.
bool isLowerCaseHexDigest(const QString &text)
{
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar character) {
               return (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f');
           });
}

bool formatIsCanonical(const CloudAudioMetadata::Format &format)
{
    return format.encoding == QLatin1String("pcm_s16le") && format.sampleRate == CanonicalCloudWAV::kSampleRate
           && format.channels == 1 && format.bitsPerSample == 16;
}

} // namespace

// Checks only which keys are present and their types; whether the values make sense is left to
// validated(). Only "state" is required, so an answer for audio that is not stored can omit the
// rest.
CloudAudioMetadata CloudAudioMetadata::decode(const QByteArray &body)
{
    const QJsonObject object = json::parseObject(body);
    CloudAudioMetadata metadata;
    metadata.state = json::requireString(object, QStringLiteral("state"));
    metadata.reason = json::optionalString(object, QStringLiteral("reason"));
    if (const auto format = json::optionalObject(object, QStringLiteral("format"))) {
        metadata.format = Format{json::requireString(*format, QStringLiteral("encoding")),
                                 json::requireInteger(*format, QStringLiteral("sampleRate")),
                                 json::requireInteger(*format, QStringLiteral("channels")),
                                 json::requireInteger(*format, QStringLiteral("bitsPerSample"))};
    }
    metadata.byteLength = json::optionalInteger(object, QStringLiteral("byteLength"));
    metadata.pcmBytes = json::optionalInteger(object, QStringLiteral("pcmBytes"));
    metadata.durationMs = json::optionalDouble(object, QStringLiteral("durationMs"));
    metadata.sha256 = json::optionalString(object, QStringLiteral("sha256"));
    metadata.expiresAt = json::optionalString(object, QStringLiteral("expiresAt"));
    return metadata;
}

CloudAudioMetadata::Verified CloudAudioMetadata::validated(const QDateTime &now) const
{
    // Comes first so that an answer such as {"state":"expired"} gets this sentence and is not
    // called invalid for its missing fields.
    if (state != QLatin1String("available")) {
        throw ProductError(QStringLiteral("Audio was not saved across devices or its retention period has expired. "
                                          "The transcript is still available."));
    }
    if (!format || !formatIsCanonical(*format) || !byteLength || !pcmBytes)
        throw invalidMetadata();
    // The range check stands before the sum, so a huge pcmBytes is refused before adding the
    // header could overflow. Samples take 2 bytes, so an odd count is refused and the smallest
    // accepted is 2.
    if (*pcmBytes < 1 || *pcmBytes > CanonicalCloudWAV::kMaximumPCMBytes || *pcmBytes % 2 != 0
        || *byteLength > CanonicalCloudWAV::kMaximumFileBytes || *byteLength != *pcmBytes + CanonicalCloudWAV::kHeaderBytes)
        throw invalidMetadata();
    // Written so that a difference that is not a number fails too.
    if (!durationMs || !std::isfinite(*durationMs)
        || !(std::abs(*durationMs - double(*pcmBytes) / kPCMBytesPerMillisecond) <= kDurationToleranceMs))
        throw invalidMetadata();
    if (!sha256 || !isLowerCaseHexDigest(*sha256))
        throw invalidMetadata();
    // Without an expiry the audio counts as unexpired; one that is present but unreadable is an
    // error.
    if (expiresAt) {
        // Each parse takes one form only, so a time like 10:00:00.250 is read here and 10:00:00 by
        // the second attempt.
        std::optional<QDateTime> expiry = parseIso8601(*expiresAt, FractionalSeconds::With);
        if (!expiry)
            expiry = parseIso8601(*expiresAt, FractionalSeconds::Without);
        if (!expiry)
            throw ProductError(QStringLiteral("The service returned an invalid audio expiry."));
        // An expiry equal to `now` already counts as expired.
        if (!(*expiry > now))
            throw ProductError(QStringLiteral("This recording's cloud audio has expired. The transcript is still available."));
    }
    // These two values are what the download later holds the answer's head and bytes against.
    return Verified{*byteLength, *sha256};
}
