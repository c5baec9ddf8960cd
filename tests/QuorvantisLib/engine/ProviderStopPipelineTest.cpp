// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLib/engine/ProviderStopPipeline.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

namespace {

using Transcript = std::optional<ProviderStopPipeline::Transcript>;

// Runs ProviderStopPipeline against a fake transcription session and checks its three endings: an
// error, a quiet end without a transcript, and a finished transcript. A test builds a pipe that
// feeds the session, wraps it with an audio path into the inputs, and run() blocks until the task
// has ended. The session and `lines` live as long as the test, so several runs in one test add to
// the same record.
class ProviderStopPipelineTest : public testing::Test {
protected:
    ProviderStopPipeline::Inputs inputs(std::shared_ptr<PCMStreamPipe> pipe, std::optional<QString> audioPath)
    {
        return {nullptr, std::move(pipe), session, {QStringLiteral("CAPTURE"), QStringLiteral("en")},
                std::move(audioPath), writeCaptureWav, RecordingPipelineTrace()};
    }

    Transcript run(ProviderStopPipeline::Inputs inputs, std::function<bool()> isCurrent = [] { return true; })
    {
        return waitFor(SharedTask<Transcript>(ProviderStopPipeline::run(std::move(inputs), std::move(isCurrent),
                                                                        [](double) {}, lines))
                           .future());
    }

    std::shared_ptr<PCMStreamPipe> pipeWith(const QByteArray &pcm)
    {
        // The pipe's sink holds its own reference to the session. An empty array yields no chunk
        // at all, which stands for a capture that brought no audio.
        auto pipe = std::make_shared<PCMStreamPipe>([session = session](const QByteArray &chunk) { session->appendPCM(chunk); });
        if (!pcm.isEmpty())
            pipe->yield(pcm);
        return pipe;
    }

    TemporaryHome home;
    std::shared_ptr<FakeTranscriptionSession> session = std::make_shared<FakeTranscriptionSession>();
    QStringList lines;
};

TEST_F(ProviderStopPipelineTest, CaptureWithoutAudioFailsBeforeTheSessionIsAskedAnything)
{
    EXPECT_THROW(run(inputs(pipeWith({}), home.filePath(QStringLiteral("a.wav")))), RecordingProviderError);
    EXPECT_THROW(run(inputs(pipeWith(QByteArray(4, '\1')), std::nullopt)), RecordingProviderError);
    EXPECT_THROW(run(inputs(nullptr, home.filePath(QStringLiteral("a.wav")))), RecordingProviderError);
    // The three cases are no audio, no audio path and no pipe. The single append belongs to the
    // second, the only one with bytes; the session saw no other call.
    EXPECT_EQ(session->calls(), QStringList{QStringLiteral("append")});
}

TEST_F(ProviderStopPipelineTest, SupersededCaptureEndsQuietlyAfterTheDrain)
{
    // A capture that is no longer current gives an empty result instead of throwing, and its
    // session is never told that the input ended.
    EXPECT_EQ(run(inputs(pipeWith(QByteArray(4, '\1')), home.filePath(QStringLiteral("a.wav"))), [] { return false; }),
              std::nullopt);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(session->count(QStringLiteral("inputEnded")), 0);
}

TEST_F(ProviderStopPipelineTest, ChoosesTheProcessedTextWhenItHasOne)
{
    // The spaces and the line break around both texts must be gone from the transcript.
    session->result = {QStringLiteral(" raw "), QStringLiteral(" processed\n")};
    const Transcript transcript = run(inputs(pipeWith(QByteArray(4, '\1')), home.filePath(QStringLiteral("a.wav"))));
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->rawText, QStringLiteral("raw"));
    EXPECT_EQ(transcript->processedText, QStringLiteral("processed"));
    EXPECT_EQ(transcript->text, QStringLiteral("processed"));
    EXPECT_EQ(lines.size(), 4);
}

}
