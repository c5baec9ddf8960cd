// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStepResponse.h"

#include "LocalWhisperStepLimits.h"
#include "LocalWhisperStepRequest.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

namespace {

using namespace local_step;

// Every broken rule ends in the same error case, so a caller learns that the response is unusable
// but not which rule failed.
void require(bool rule)
{
    if (!rule)
        throw LocalTranscriptionError(LocalTranscriptionError::Case::output);
}

bool textFits(const QString &text)
{
    return utf8Bytes(text) <= kMaximumTextBytes;
}

// Segments must run forward without overlap: 0–16000 followed by 16000–40000 passes, but a third
// one starting at 39999 fails. Gaps and zero-length segments are allowed. Starting previousEnd at
// 0 also rules out negative times.
void requireSegments(const LocalWhisperStepResponse &response, qint64 inputSamples)
{
    qint64 previousEnd = 0;
    for (const LocalWhisperStepResponse::Segment &segment : response.segments) {
        require(segment.startSamples16k >= previousEnd);
        require(segment.endSamples16k >= segment.startSamples16k);
        require(segment.endSamples16k <= inputSamples);
        // The next step begins at nextSeekSamples16k, so a non-final segment reaching past it
        // would cover audio that is heard again. With a seek of 480000, a segment ending at 480160
        // is refused.
        require(response.final || segment.endSamples16k <= response.nextSeekSamples16k);
        require(textFits(segment.text));
        previousEnd = segment.endSamples16k;
    }
    QString joined;
    for (const LocalWhisperStepResponse::Segment &segment : response.segments)
        joined += segment.text;
    // The pieces are joined with no separator, so each must carry its own spaces: " Hello" and "
    // world" match "Hello world". Only white space at the two ends is forgiven. Without segments,
    // the text must be blank.
    require(trimmedOfUnicodeWhiteSpace(joined) == trimmedOfUnicodeWhiteSpace(response.text));
}

void requireNextContext(const LocalWhisperStepResponse &response)
{
    // No progress means there is nothing to continue from, so a context would be wrong. Only a
    // final response gets here with 0, as validate has already refused it for a non-final one.
    if (response.nextSeekSamples16k == 0) {
        require(!response.nextContext);
        return;
    }
    // Any progress requires a context, even in a final response that reached the end of its input.
    require(response.nextContext.has_value());
    const LocalWhisperStepContext &context = *response.nextContext;
    require(context.schemaVersion == kSchemaVersion);
    // The seek counts within this input, the context's offset within the whole capture: a step at
    // 480000 that settles 470400 samples must hand on 950400.
    require(context.nextOffsetSamples16k == response.offsetSamples16k + response.nextSeekSamples16k);
    require(context.helperSHA256 == response.helperSHA256);
    require(context.modelSHA256 == response.modelSHA256);
    require(context.settingsSHA256 == response.settingsSHA256);
    require(context.resolvedLanguage == response.resolvedLanguage);
    require(context.promptTokens.size() <= kMaximumPromptTokens);
    for (const qint32 token : context.promptTokens)
        require(token >= 0 && token <= kMaximumToken);
}

} // namespace

LocalWhisperStepResponse::Segment LocalWhisperStepResponse::Segment::fromJson(const QJsonObject &object)
{
    return {
        .startSamples16k = json::requireInteger(object, QStringLiteral("startSamples16k")),
        .endSamples16k = json::requireInteger(object, QStringLiteral("endSamples16k")),
        .text = json::requireString(object, QStringLiteral("text")),
    };
}

LocalWhisperStepResponse LocalWhisperStepResponse::fromJson(const QJsonObject &object)
{
    const QString segmentsKey = QStringLiteral("segments");
    QList<Segment> segments;
    for (const QJsonObject &segment : json::requireObjectElements(json::requireArray(object, segmentsKey), segmentsKey))
        segments.append(Segment::fromJson(segment));
    const std::optional<QJsonObject> nextContext = json::optionalObject(object, QStringLiteral("nextContext"));
    return {
        .schemaVersion = json::requireInteger(object, QStringLiteral("schemaVersion")),
        .final = json::requireBool(object, QStringLiteral("final")),
        .offsetSamples16k = json::requireInteger(object, QStringLiteral("offsetSamples16k")),
        .inputSamples16k = json::requireInteger(object, QStringLiteral("inputSamples16k")),
        .inputSHA256 = json::requireString(object, QStringLiteral("inputSHA256")),
        .modelSHA256 = json::requireString(object, QStringLiteral("modelSHA256")),
        .helperSHA256 = json::requireString(object, QStringLiteral("helperSHA256")),
        .settingsSHA256 = json::requireString(object, QStringLiteral("settingsSHA256")),
        .nextSeekSamples16k = json::requireInteger(object, QStringLiteral("nextSeekSamples16k")),
        .eofComplete = json::requireBool(object, QStringLiteral("eofComplete")),
        .resolvedLanguage = json::requireString(object, QStringLiteral("resolvedLanguage")),
        .segments = segments,
        .text = json::requireString(object, QStringLiteral("text")),
        .nextContext = nextContext ? std::optional(LocalWhisperStepContext::fromJson(*nextContext)) : std::nullopt,
    };
}

// Parses only; the result must still go through validate before its values can be relied on.
LocalWhisperStepResponse LocalWhisperStepResponse::decode(const QByteArray &bytes)
{
    return fromJson(json::parseObject(bytes));
}

// The plain bounds come first because the two helpers at the end build on them: they take the
// input length, the seek and the settings digest as already checked.
void LocalWhisperStepResponse::validate(const LocalWhisperStepRequest &request, qint64 inputSamples) const
{
    require(schemaVersion == kSchemaVersion);
    require(final == request.final);
    require(offsetSamples16k == request.offsetSamples16k);
    require(inputSamples16k == inputSamples);
    require(inputSHA256 == request.inputSHA256);
    require(modelSHA256 == request.modelSHA256);
    require(helperSHA256 == request.helperSHA256);
    // The request holds no settings digest of its own, so without a context only the form can be
    // checked.
    require(isHash(settingsSHA256));
    require(inputSamples >= 1 && inputSamples <= kFinalMaximumSamples);
    require(nextSeekSamples16k >= 0 && nextSeekSamples16k <= inputSamples);
    require(textFits(text));
    const qint64 languageBytes = utf8Bytes(resolvedLanguage);
    require(languageBytes >= 1 && languageBytes <= kMaximumLanguageBytes);
    require(segments.size() <= kMaximumSegments);
    // A context ties this step to the settings and language of the one before it; without one, the
    // recognizer's own choice stands.
    if (request.context) {
        require(settingsSHA256 == request.context->settingsSHA256);
        require(resolvedLanguage == request.context->resolvedLanguage);
    }
    // A non-final step must move forward by at least one 160-sample grid unit, since a seek of 0
    // would present the same audio again. It may not claim the end of the input either, even if
    // its seek reaches that far.
    if (!final) {
        require(inputSamples >= kNonFinalMinimumSamples && inputSamples <= kNonFinalMaximumSamples);
        require(nextSeekSamples16k % kGridSamples == 0 && nextSeekSamples16k != 0);
        require(!eofComplete);
    } else if (eofComplete) {
        // Claiming the end means the whole input is settled. A final response without that claim
        // may stop anywhere from 0 to inputSamples, on the grid or off it.
        require(nextSeekSamples16k == inputSamples);
    }
    requireSegments(*this, inputSamples);
    requireNextContext(*this);
}
