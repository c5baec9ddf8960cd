// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <qcorotask.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// Checks the errors a recording provider reports and the default behaviour of a transcription
// session. Each row of the table is thrown as an error by the parameterised test and caught
// through its base class, where its sentence and code are compared. Separately, a small session
// that overrides only what it needs shows that inputEnded() can be left to the base class.
struct ErrorCase {
    const char *name;
    RecordingProviderError::Kind kind;
    QString description;
    QString code;
};

// Rows are named in test output by their name, not a dump of their bytes.
void PrintTo(const ErrorCase &row, std::ostream *out)
{
    *out << row.name;
}

// The sentences and codes are compared exactly, so a change of wording in the provider has to be
// repeated here.
const ErrorCase kErrorCases[] = {
    {"invalidIsolation", RecordingProviderError::Kind::invalidIsolation,
     QStringLiteral("Provide a separate absolute state home and preferences suite for this app."),
     QStringLiteral("invalid_isolation")},
    {"noAudio", RecordingProviderError::Kind::noAudio, QStringLiteral("No audio was captured."),
     QStringLiteral("no_audio")},
    {"emptyTranscript", RecordingProviderError::Kind::emptyTranscript,
     QStringLiteral("No speech was recognized."), QStringLiteral("empty_transcript")},
};

class RecordingProviderErrorText : public testing::TestWithParam<ErrorCase> {};

TEST_P(RecordingProviderErrorText, CarriesItsSentenceAndCode)
{
    const ErrorCase &row = GetParam();
    // Thrown and caught as UserFacingError to show that a handler knowing only the base class
    // still gets the sentence and the code.
    try {
        throw RecordingProviderError(row.kind);
    } catch (const UserFacingError &error) {
        EXPECT_EQ(error.description(), row.description);
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(QString::fromUtf8(error.what()), row.description);
    }
}

// The row name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(RecordingProvider, RecordingProviderErrorText, testing::ValuesIn(kErrorCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RecordingProviderError, EqualsByKind)
{
    using Kind = RecordingProviderError::Kind;
    EXPECT_EQ(RecordingProviderError(Kind::noAudio), RecordingProviderError(Kind::noAudio));
    EXPECT_NE(RecordingProviderError(Kind::noAudio), RecordingProviderError(Kind::emptyTranscript));
}

// A back end that needs no end-of-input marker and so does not implement inputEnded().
class MinimalSession final : public RecordingTranscriptionSession {
public:
    void appendPCM(const QByteArray &chunk) override { received += chunk; }
    QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) override
    {
        // The transcript repeats the byte count and the capture ID, so the result alone shows that
        // both the audio and the request arrived.
        co_return RecordingProviderResult{QStringLiteral("%1 bytes for %2").arg(received.size()).arg(request.captureID),
                                          std::nullopt};
    }
    void cancel() override { cancelled = true; }

    QByteArray received;
    bool cancelled = false;
};

TEST(RecordingTranscriptionSession, InputEndedIsIgnoredByASessionThatDoesNotImplementIt)
{
    MinimalSession minimal;
    // Called through the base class, as a caller would do it; MinimalSession has no inputEnded()
    // of its own, so the inherited one runs.
    RecordingTranscriptionSession &session = minimal;
    session.appendPCM(QByteArray(4, 'a'));
    session.inputEnded();
    const RecordingProviderResult result = QCoro::waitFor(session.finish(
        {QStringLiteral("capture-1"), QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav")), std::chrono::duration<double>(0), QStringLiteral("en")}));
    // Four bytes were appended, hence "4 bytes for capture-1": the ignored call neither added
    // audio nor cancelled the session.
    EXPECT_EQ(result, (RecordingProviderResult{QStringLiteral("4 bytes for capture-1"), std::nullopt}));
    EXPECT_FALSE(minimal.cancelled);
}
}
