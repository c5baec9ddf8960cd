// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

using RetryState = TranscriptionRetryStatus::State;

// Covers the values that describe a repeated transcription: its status, its intent, the evidence
// stored as JSON, its errors, and the rule that decides whether an event still belongs to the
// running retry. This function supplies evidence with just the required members set, and the JSON
// tests copy it and change one thing at a time. The rule tests are driven by a table that varies
// the context stamped on an event and the published state against a fixed operation and
// generation.
TranscriptionRetryEvidence bareEvidence()
{
    return TranscriptionRetryEvidence {
        .attemptId = QStringLiteral("attempt-1"),
        .recordingId = QStringLiteral("rec-1"),
        .state = QStringLiteral("succeeded"),
        .sourceSHA256 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
        .sourceByteLength = 48'044,
        .durationMs = 1000.5,
    };
}

TEST(TranscriptionRetryStatus, BusyWhileRunningOrCancelling)
{
    for (const RetryState state :
        { RetryState::idle, RetryState::running, RetryState::cancelling, RetryState::completed, RetryState::failed, RetryState::cancelled }) {
        const TranscriptionRetryStatus status { .state = state };
        // Cancelling still counts as busy, because the retry has not ended until one of the final
        // states is published.
        EXPECT_EQ(status.isBusy(), state == RetryState::running || state == RetryState::cancelling)
            << toString(state).toStdString();
        EXPECT_EQ(transcriptionRetryStateFromString(toString(state)), state);
    }
}

TEST(TranscriptionRetryIntent, OnlyTheExactRawValuesNameACase)
{
    EXPECT_EQ(transcriptionRetryIntentFromString(QStringLiteral("recover")), TranscriptionRetryIntent::recover);
    EXPECT_EQ(transcriptionRetryIntentFromString(QStringLiteral("retranscribe")),
        TranscriptionRetryIntent::retranscribe);
    EXPECT_EQ(transcriptionRetryIntentFromString(QStringLiteral("retry")), std::nullopt);
    // Matching is case-sensitive, so a capital letter is enough to turn a known value into
    // nullopt.
    EXPECT_EQ(transcriptionRetryIntentFromString(QStringLiteral("Recover")), std::nullopt);
}

TEST(TranscriptionRetryEvidenceJson, BareEvidenceWritesSixKeysAndReadsBackEqual)
{
    const QJsonObject written = bareEvidence().toJson();
    // The four optional members are unset and must be left out altogether. Writing them as null
    // would raise the count to ten.
    EXPECT_EQ(written.size(), 6);
    // Qt reports every JSON number as a double, so this shows that the length is written as a
    // number and not as text.
    EXPECT_TRUE(written.value(QStringLiteral("sourceByteLength")).isDouble());
    EXPECT_EQ(TranscriptionRetryEvidence::fromJson(written), bareEvidence());

    TranscriptionRetryEvidence full = bareEvidence();
    full.provider = QStringLiteral("hosted");
    full.model = QStringLiteral("large");
    full.intent = QStringLiteral("retranscribe");
    full.resultRevision = QStringLiteral("rev-2");
    // Going through compact text and the parser shows that the values survive serialization, and
    // not merely the in-memory object.
    const QByteArray text = QJsonDocument(full.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(TranscriptionRetryEvidence::fromJson(json::parseObject(text)), full);
}

TEST(TranscriptionRetryEvidenceJson, ReadsRequiredMembersByTypeOnly)
{
    QJsonObject object = bareEvidence().toJson();
    // Null in an optional member reads as unset. The empty id and the negative length below are
    // accepted as well, since reading checks types and not whether the values make sense.
    object.insert(QStringLiteral("model"), QJsonValue::Null);
    object.insert(QStringLiteral("attemptId"), QString());
    object.insert(QStringLiteral("sourceByteLength"), -1);
    const TranscriptionRetryEvidence read = TranscriptionRetryEvidence::fromJson(object);
    EXPECT_EQ(read.model, std::nullopt);
    EXPECT_EQ(read.sourceByteLength, -1);

    // JSON has a single number type, so a fraction has to be rejected explicitly when a whole
    // number is required.
    object.insert(QStringLiteral("sourceByteLength"), 1.5);
    EXPECT_THROW(TranscriptionRetryEvidence::fromJson(object), JsonError);
    // The object is rebuilt so that the missing duration is its one defect; the earlier 1.5 would
    // throw by itself.
    object = bareEvidence().toJson();
    object.remove(QStringLiteral("durationMs"));
    EXPECT_THROW(TranscriptionRetryEvidence::fromJson(object), JsonError);

    TranscriptionRetryEvidence endless = bareEvidence();
    // JSON has no notation for infinity. Writing must throw, or the stored evidence could not be
    // read back as the same value.
    endless.durationMs = std::numeric_limits<double>::infinity();
    EXPECT_THROW(endless.toJson(), JsonError);
}

TEST(TranscriptionRetryError, EachKindCarriesItsSentence)
{
    using Kind = TranscriptionRetryError::Kind;
    // These sentences are compared exactly, so a change of wording must be made here too. The one
    // for audioUnavailable is also what the retained audio tests expect for a refused file.
    const std::pair<Kind, const char *> messages[] = {
        { Kind::busy, "Wait for recording, Library work or the account operation to finish." },
        { Kind::notSignedIn, "Sign in before retrying hosted transcription." },
        { Kind::unavailable, "Retry transcription is available for saved failed or interrupted recordings." },
        { Kind::notFound, "The recording is not in this Library." },
        { Kind::audioUnavailable, "The original saved audio is not available on this computer." },
        { Kind::changed,
            "The recording changed. Refresh Library before trying again. Its existing audio and text were preserved." },
        { Kind::noSpeech, "No speech was recognized. The original audio and text were preserved." },
        { Kind::staleOperation, "This transcription retry is no longer active." },
    };
    for (const auto &[kind, message] : messages)
        EXPECT_EQ(TranscriptionRetryError(kind).description(), QString::fromUtf8(message));
    // Errors compare by kind, so two separately made errors of one kind are equal.
    EXPECT_EQ(TranscriptionRetryError(Kind::busy), TranscriptionRetryError(Kind::busy));
    EXPECT_FALSE(TranscriptionRetryError(Kind::busy) == TranscriptionRetryError(Kind::changed));
}

const QUuid kRetryId = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
// The table subtracts one to get an older generation. The type is unsigned, so this has to stay
// above zero or the result would wrap to a huge number.
constexpr quint64 kRetryGeneration = 7;

struct RetryRuleCase {
    const char *name;
    std::optional<OperationScope::Context> retry; // stamped on the event
    RetryState published;
    bool passes;
};

void PrintTo(const RetryRuleCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// A stamped event passes when its operation and generation match and the published state is
// running; changing any one of the three drops it. An event with no retry context passes whatever
// the state is. The rows use the retry id, so it must be defined above them to be initialized
// first.
const RetryRuleCase kRuleCases[] = {
    { "currentRunningRetry", OperationScope::Context { kRetryId, kRetryGeneration }, RetryState::running, true },
    { "olderGeneration", OperationScope::Context { kRetryId, kRetryGeneration - 1 }, RetryState::running, false },
    { "otherOperation", OperationScope::Context { QUuid::createUuid(), kRetryGeneration }, RetryState::running, false },
    { "cancelling", OperationScope::Context { kRetryId, kRetryGeneration }, RetryState::cancelling, false },
    { "completed", OperationScope::Context { kRetryId, kRetryGeneration }, RetryState::completed, false },
    { "cancelled", OperationScope::Context { kRetryId, kRetryGeneration }, RetryState::cancelled, false },
    { "noRetryContextWhileCancelling", std::nullopt, RetryState::cancelling, true },
    { "noRetryContextWhileIdle", std::nullopt, RetryState::idle, true },
};

class RetryRule : public testing::TestWithParam<RetryRuleCase> { };

TEST_P(RetryRule, KeepsOnlyEventsOfTheRunningRetryOfThisGeneration)
{
    const TranscriptionRetryStatus published { .operationId = kRetryId,
        .recordingId = QStringLiteral("rec-1"),
        .state = GetParam().published };
    // The other Contexts belong to other rules and change nothing here.
    const OperationScope scope { .refresh = OperationScope::Context { QUuid::createUuid(), 1 },
        .retry = GetParam().retry };
    // The generation is passed separately from the status, which lets the rule drop an event of
    // the same operation left over from generation 6 when 7 is current.
    EXPECT_EQ(passesRetryRule(scope, kRetryGeneration, published), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(TranscriptionRetryStatus, RetryRule, testing::ValuesIn(kRuleCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TranscriptionRetryStatus, RuleDropsStampedEventsBeforeAnyRetryWasPublished)
{
    // The generations agree, 0 and 0, so the refusal must come from the status, which has no
    // running retry with this id.
    const OperationScope scope { .retry = OperationScope::Context { kRetryId, 0 } };
    EXPECT_FALSE(passesRetryRule(scope, 0, TranscriptionRetryStatus {}));
}

TEST(OperationScope, IndependentWorkKeepsOnlyTheRetry)
{
    const OperationScope::Context retry { kRetryId, kRetryGeneration };
    // All three contexts carry the same generation, so refresh and mutation are removed for what
    // they are and not for being out of date.
    const OperationScope scope { .refresh = OperationScope::Context { QUuid::createUuid(), kRetryGeneration },
        .mutation = OperationScope::Context { QUuid::createUuid(), kRetryGeneration },
        .retry = retry };
    EXPECT_EQ(scope.independentWork(), OperationScope { .retry = retry });
    // With no retry to keep, the result is an empty scope and no context is made up.
    EXPECT_EQ(OperationScope().independentWork(), OperationScope());
}

}
