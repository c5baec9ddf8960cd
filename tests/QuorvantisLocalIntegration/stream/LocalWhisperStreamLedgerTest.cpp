// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepResponse.h>
#include <QuorvantisLocalIntegration/stream/LocalWhisperStreamLedger.h>

#include <tests/QuorvantisLocalIntegration/stream/StepAnswers.h>

#include <gtest/gtest.h>

namespace {

using namespace step_answers;
using Job = LocalWhisperStreamLedger::Job;

// PCM whose bytes tell where they lie in the capture, so a misplaced byte shows.
QByteArray ledgerPcm(qint64 from, qint64 bytes)
{
    // The buffer may start uninitialized because the loop writes every byte; a length of 0 gives
    // an empty array.
    QByteArray data(bytes, Qt::Uninitialized);
    // 7 and 251 share no factor, so the pattern repeats only every 251 bytes: audio displaced by
    // 480 bytes is 229 places off in the cycle and compares unequal.
    for (qint64 index = 0; index < bytes; ++index)
        data[index] = char((from + index) * 7 % 251);
    return data;
}

// Appends the next `bytes` of the capture.
void record(LocalWhisperStreamLedger &ledger, qint64 bytes)
{
    // receivedBytes() counts the whole capture, committed audio included, so successive calls
    // continue one pattern even after a step has been accepted.
    ledger.append(ledgerPcm(ledger.receivedBytes(), bytes));
}

// next() puts a job in flight, so a second call before accept() finds none and throws here.
// GoogleTest reports the exception as a failure of the running test.
Job nextJob(LocalWhisperStreamLedger &ledger)
{
    std::optional<Job> job = ledger.next();
    if (!job)
        throw std::runtime_error("no job was due");
    return *job;
}

// Rebuilds the expected audio from `offset` and `bytes`, so a job of the right length that was cut
// from the wrong place fails too. Offsets count from the start of the capture, not from the
// committed end.
void expectJob(const Job &job, qint64 offset, qint64 bytes, bool final, bool preview)
{
    EXPECT_EQ(job.offsetBytes, offset);
    EXPECT_EQ(job.pcm, ledgerPcm(offset, bytes));
    EXPECT_EQ(job.final, final);
    EXPECT_EQ(job.preview, preview);
}

// A ledger that committed one non-final step of `committedSamples` with the text "one".
LocalWhisperStreamLedger afterOneStep(qint64 committedSamples = 484000)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 1452000);
    const Job step = nextJob(ledger);
    // One 16 kHz sample stands for three bytes of 24 kHz 16-bit mono capture, so the default
    // 484,000 samples commit all 1,452,000 bytes, while 480,000 samples commit 1,440,000 and leave
    // 12,000 pending.
    ledger.accept(answer(step, committedSamples, QStringLiteral(" one ")), step);
    return ledger;
}

// A second of capture is 48,000 bytes, so 4,800 bytes are the tenth of a second and 4,320 are only
// 90 ms. The shorter recording becomes invalid instead of producing a job.
TEST(LocalWhisperStreamLedgerTest, AShortRecordingNeedsATenthOfASecond)
{
    LocalWhisperStreamLedger tooShort;
    record(tooShort, 4320);
    tooShort.endInput();
    EXPECT_EQ(tooShort.next(), std::nullopt);
    EXPECT_TRUE(tooShort.invalid());

    LocalWhisperStreamLedger shortest;
    record(shortest, 4800);
    shortest.endInput();
    const Job job = nextJob(shortest);
    expectJob(job, 0, 4800, true, false);
    EXPECT_EQ(shortest.next(), std::nullopt) << "one job in flight";
    // accept() returns no partial text once the input has ended; the result is read through
    // text().
    EXPECT_EQ(shortest.accept(finished(job, QStringLiteral(" Hi. ")), job), std::nullopt);
    EXPECT_TRUE(shortest.complete());
    EXPECT_EQ(shortest.text(), QStringLiteral("Hi."));
    EXPECT_EQ(shortest.next(), std::nullopt);
}

// The preview at 24,000 bytes (0.5 s) leaves previewedBytes() at 0, so the next one is due at
// 72,000 bytes in total, not at 24,000 + 72,000. Both thresholds are first tried one 16-bit sample
// short: 23,998 and 71,998 bytes give no job.
TEST(LocalWhisperStreamLedgerTest, PreviewsComeEarlyOnceThenEveryOneAndAHalfSeconds)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 23998);
    EXPECT_EQ(ledger.next(), std::nullopt);
    record(ledger, 2);
    const Job first = nextJob(ledger);
    expectJob(first, 0, 24000, true, true);
    EXPECT_EQ(ledger.previewedBytes(), 0) << "fewer than 72,000 bytes have arrived";
    EXPECT_EQ(ledger.accept(answer(first, 0, QStringLiteral("Hel")), first), QStringLiteral("Hel"));

    record(ledger, 47998);
    EXPECT_EQ(ledger.next(), std::nullopt);
    record(ledger, 2);
    expectJob(nextJob(ledger), 0, 72000, true, true);
    EXPECT_EQ(ledger.previewedBytes(), 72000);
}

// 1,452,000 bytes are 30.25 s, well past both preview thresholds as well, so this pins down which
// kind of job wins.
TEST(LocalWhisperStreamLedgerTest, ThirtySecondsPendingMakeANonFinalStepNeverAPreview)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 1452000);
    expectJob(nextJob(ledger), 0, 1452000, false, false);
}

// The answer settles 480,000 samples, which is 1,440,000 of the 1,460,000 bytes, and 20,000 stay
// pending. A recording's first preview needs more than that, yet a preview of them is due right
// after the step.
TEST(LocalWhisperStreamLedgerTest, ANonFinalStepCommitsWhatItSettled)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 1460000);
    const Job step = nextJob(ledger);
    EXPECT_EQ(ledger.accept(answer(step, 480000, QStringLiteral(" Hello there. ")), step), QStringLiteral("Hello there."));
    EXPECT_EQ(ledger.offsetBytes(), 1440000);
    EXPECT_EQ(ledger.pendingBytes(), 20000);
    EXPECT_EQ(ledger.text(), QStringLiteral("Hello there."));
    EXPECT_EQ(ledger.previewedBytes(), 0);
    const Job preview = nextJob(ledger);
    expectJob(preview, 1440000, 20000, true, true);
    // The next context depends on the job's offset and the seek, not on the text, so an answer
    // with empty text rebuilds the context that was accepted.
    EXPECT_EQ(preview.context, answer(step, 480000, {}).nextContext);
}

TEST(LocalWhisperStreamLedgerTest, ANonFinalAnswerOutOfStepInvalidates)
{
    struct Row {
        const char *name;
        qint64 seek;
        qint64 contextOffset; // past the job's start, in samples
    };
    // The job holds 484,000 samples. 480,001 is one past a multiple of 160, the second row keeps a
    // valid seek but moves its context, 0 settles nothing, and 484,160 lies 160 samples past the
    // job's end.
    const Row rows[] = {
        {"one sample past the grid", 480001, 480001},
        {"a context one sample further", 480000, 480001},
        {"nothing settled", 0, 0},
        {"more than the job", 484160, 484160},
    };
    for (const Row &row : rows) {
        LocalWhisperStreamLedger ledger;
        record(ledger, 1452000);
        const Job step = nextJob(ledger);
        LocalWhisperStepResponse response = answer(step, row.seek, QStringLiteral("text"));
        // A seek of 0 leaves the answer without a next context, so that row has nothing to
        // overwrite. The job starts at 0, which makes an offset past its start equal to the
        // absolute one.
        if (response.nextContext)
            response.nextContext->nextOffsetSamples16k = row.contextOffset;
        EXPECT_EQ(ledger.accept(response, step), std::nullopt) << row.name;
        EXPECT_TRUE(ledger.invalid()) << row.name;
        // Invalidation drops the recorded audio as well: nothing of the 1,452,000 bytes stays
        // pending.
        EXPECT_EQ(ledger.pendingBytes(), 0) << row.name;
        EXPECT_EQ(ledger.next(), std::nullopt) << row.name;
    }
}

// The tail of 2,000 bytes is shorter than the 4,800 a recording needs. The final job therefore
// goes back to byte 0 and covers 1,452,000 + 2,000 bytes, and the committed "one" is withdrawn
// until that job's answer replaces it.
TEST(LocalWhisperStreamLedgerTest, AShortTailTakesTheLastStepBack)
{
    LocalWhisperStreamLedger ledger = afterOneStep();
    EXPECT_EQ(ledger.text(), QStringLiteral("one"));
    record(ledger, 2000);
    ledger.endInput();
    const Job final = nextJob(ledger);
    expectJob(final, 0, 1454000, true, false);
    // The withdrawn step's context must not leak into a job that transcribes the same audio again.
    EXPECT_EQ(final.context, std::nullopt);
    EXPECT_EQ(ledger.text(), QString());
    ledger.accept(finished(final, QStringLiteral("one two")), final);
    EXPECT_TRUE(ledger.complete());
    EXPECT_EQ(ledger.text(), QStringLiteral("one two"));
}

TEST(LocalWhisperStreamLedgerTest, ALongBacklogIsWorkedOffInStepsFirst)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 3000000);
    ledger.endInput();
    Job job = nextJob(ledger);
    expectJob(job, 0, 1452000, false, false);
    // Settling 160 samples moves the start by only 480 bytes, so the next job again takes
    // 1,452,000 bytes, now from 480.
    EXPECT_EQ(ledger.accept(answer(job, 160, QStringLiteral("a")), job), std::nullopt) << "no partial text after the end";
    job = nextJob(ledger);
    expectJob(job, 480, 1452000, false, false);
    ledger.accept(answer(job, 484000, QStringLiteral("b")), job);
    // 3,000,000 - 1,452,480 = 1,547,520 bytes are left. They go out whole as the final job,
    // although that is more than a non-final step carries.
    job = nextJob(ledger);
    expectJob(job, 1452480, 1547520, true, false);
    ledger.accept(finished(job, QStringLiteral("c")), job);
    EXPECT_TRUE(ledger.complete());
    EXPECT_EQ(ledger.text(), QStringLiteral("a b c"));
}

// A tail of 48,000 bytes gets a final job of its own. When that settles nothing, the ledger undoes
// the earlier step and tries again with all 1,500,000 bytes; a second answer without progress
// invalidates it, so the retry cannot loop.
TEST(LocalWhisperStreamLedgerTest, AFinalStepWithoutProgressTakesBackOnce)
{
    LocalWhisperStreamLedger ledger = afterOneStep();
    record(ledger, 48000);
    ledger.endInput();
    Job final = nextJob(ledger);
    expectJob(final, 1452000, 48000, true, false);
    ledger.accept(answer(final, 0, {}), final);
    EXPECT_FALSE(ledger.invalid());
    final = nextJob(ledger);
    expectJob(final, 0, 1500000, true, false);
    ledger.accept(answer(final, 0, {}), final);
    EXPECT_TRUE(ledger.invalid());
}

// The answer settles 160 of the job's 16,000 samples and is not marked complete. Text for the rest
// would be missing, so the ledger becomes invalid.
TEST(LocalWhisperStreamLedgerTest, AFinalAnswerThatStopsEarlyWithProgressInvalidates)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 48000);
    ledger.endInput();
    const Job final = nextJob(ledger);
    ledger.accept(answer(final, 160, QStringLiteral("a")), final);
    EXPECT_TRUE(ledger.invalid());
}

TEST(LocalWhisperStreamLedgerTest, ACompletePreviewEndsTheRecordingWithoutAFinalStep)
{
    LocalWhisperStreamLedger ledger = afterOneStep(480000);
    const Job preview = nextJob(ledger);
    expectJob(preview, 1440000, 12000, true, true);
    // The partial text is the whole text so far: the committed "one" joined with the preview's
    // trimmed "two".
    EXPECT_EQ(ledger.accept(finished(preview, QStringLiteral(" two ")), preview), QStringLiteral("one two"));
    EXPECT_FALSE(ledger.complete()) << "a preview never commits while recording";
    // The preview was complete and covered everything received, so the end of input commits it
    // without another job: the offset moves from 1,440,000 by 12,000 bytes.
    ledger.endInput();
    EXPECT_TRUE(ledger.complete());
    EXPECT_EQ(ledger.text(), QStringLiteral("one two"));
    EXPECT_EQ(ledger.offsetBytes(), 1452000);
    EXPECT_EQ(ledger.next(), std::nullopt);
}

TEST(LocalWhisperStreamLedgerTest, AudioAfterACompletePreviewDiscardsIt)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 24000);
    const Job preview = nextJob(ledger);
    ledger.accept(finished(preview, QStringLiteral("Hi")), preview);
    // The preview's answer now covers only 24,000 of 24,480 bytes, so the end of input needs a
    // final job over all of them.
    record(ledger, 480);
    ledger.endInput();
    EXPECT_FALSE(ledger.complete());
    expectJob(nextJob(ledger), 0, 24480, true, false);
}

TEST(LocalWhisperStreamLedgerTest, APreviewInFlightAtTheEndIsTheFinalStepOnlyWhenItCoveredEverything)
{
    {
        LocalWhisperStreamLedger ledger;
        record(ledger, 24000);
        const Job preview = nextJob(ledger);
        ledger.endInput();
        // The job reaches the end of the input and its answer is complete, so it is committed as a
        // final one would be.
        EXPECT_EQ(ledger.accept(finished(preview, QStringLiteral("Hi")), preview), std::nullopt);
        EXPECT_TRUE(ledger.complete());
        EXPECT_EQ(ledger.text(), QStringLiteral("Hi"));
    }
    {
        LocalWhisperStreamLedger ledger;
        record(ledger, 24000);
        const Job preview = nextJob(ledger);
        // These 10 ms arrive after the job was cut. Its answer is dropped without invalidating the
        // ledger, and a final job takes all 24,480 bytes.
        record(ledger, 480);
        ledger.endInput();
        EXPECT_EQ(ledger.accept(finished(preview, QStringLiteral("Hi")), preview), std::nullopt);
        EXPECT_FALSE(ledger.complete());
        EXPECT_FALSE(ledger.invalid());
        expectJob(nextJob(ledger), 0, 24480, true, false);
    }
    {
        LocalWhisperStreamLedger ledger;
        record(ledger, 24000);
        const Job preview = nextJob(ledger);
        ledger.endInput();
        // The answer settles 4,000 of 8,000 samples and is not complete. From a preview that is no
        // error; a final job over the same audio follows.
        ledger.accept(answer(preview, 4000, QStringLiteral("Hi")), preview);
        EXPECT_FALSE(ledger.invalid());
        expectJob(nextJob(ledger), 0, 24000, true, false);
    }
}

// Texts are compared after trimming, so "Hello " equals the "Hello" handed out before, and a blank
// text is not handed out at all.
TEST(LocalWhisperStreamLedgerTest, EqualPartialTextsAreHandedOutOnce)
{
    LocalWhisperStreamLedger ledger;
    record(ledger, 24000);
    Job preview = nextJob(ledger);
    EXPECT_EQ(ledger.accept(answer(preview, 0, QStringLiteral("Hello")), preview), QStringLiteral("Hello"));
    record(ledger, 72000);
    preview = nextJob(ledger);
    EXPECT_EQ(ledger.accept(answer(preview, 0, QStringLiteral("Hello ")), preview), std::nullopt);
    record(ledger, 72000);
    preview = nextJob(ledger);
    EXPECT_EQ(ledger.accept(answer(preview, 0, QStringLiteral(" ")), preview), std::nullopt) << "nothing to show";
}

TEST(LocalWhisperStreamLedgerTest, AnAnswerToAnotherJobInvalidates)
{
    const auto stale = [](auto change) {
        LocalWhisperStreamLedger ledger;
        record(ledger, 24000);
        Job job = nextJob(ledger);
        // Built before `change` runs, so the answer fits the job as it was issued and the mismatch
        // lies in what is handed back with it.
        const LocalWhisperStepResponse response = answer(job, 0, QStringLiteral("Hi"));
        change(ledger, job);
        ledger.accept(response, job);
        return ledger.invalid();
    };
    // The control case: an untouched job is accepted, so the rejections below come from the change
    // alone.
    EXPECT_FALSE(stale([](LocalWhisperStreamLedger &, Job &) {}));
    EXPECT_TRUE(stale([](LocalWhisperStreamLedger &, Job &job) { ++job.generation; }));
    EXPECT_TRUE(stale([](LocalWhisperStreamLedger &, Job &job) { job.offsetBytes += 480; }));
    EXPECT_TRUE(stale([](LocalWhisperStreamLedger &, Job &job) { job.context = LocalWhisperStepContext{}; }));
    // The length stays the same and one byte differs, so comparing sizes would not be enough.
    EXPECT_TRUE(stale([](LocalWhisperStreamLedger &, Job &job) { job.pcm[100] = char(job.pcm[100] + 1); }));
    EXPECT_TRUE(stale([](LocalWhisperStreamLedger &ledger, Job &job) {
        ledger.accept(answer(job, 0, QStringLiteral("Hi")), job);
    })) << "a second answer to the same job";
}

TEST(LocalWhisperStreamLedgerTest, RefusedAudioInvalidates)
{
    struct Row {
        const char *name;
        qint64 first;
        qint64 second;
        bool endBetween;
        bool invalid;
    };
    // A chunk must hold whole 16-bit samples, so 3 bytes are refused. 4,320,000 bytes are exactly
    // 90 s, which is still allowed; one sample more is not.
    const Row rows[] = {
        {"odd chunk", 24000, 3, false, true},
        {"audio after the end", 24000, 480, true, true},
        {"90 s uncommitted", 4320000, 0, false, false},
        {"more than 90 s uncommitted", 4320000, 2, false, true},
    };
    for (const Row &row : rows) {
        LocalWhisperStreamLedger ledger;
        record(ledger, row.first);
        if (row.endBetween)
            ledger.endInput();
        // A second length of 0 appends an empty chunk, which must leave the ledger valid.
        record(ledger, row.second);
        EXPECT_EQ(ledger.invalid(), row.invalid) << row.name;
    }
    LocalWhisperStreamLedger complete;
    record(complete, 4800);
    complete.endInput();
    const Job job = nextJob(complete);
    complete.accept(finished(job, QStringLiteral("Hi")), job);
    // A completed recording refuses audio too, and the refusal takes back its completeness and its
    // text.
    record(complete, 480);
    EXPECT_TRUE(complete.invalid());
    EXPECT_FALSE(complete.complete());
    EXPECT_EQ(complete.text(), QString());
}

TEST(LocalWhisperStreamLedgerTest, JoiningTrimsOnlyTheAddition)
{
    struct Row {
        const char *committed;
        const char *addition;
        const char *joined;
    };
    // The addition loses white space at both ends, U+3000 and U+00A0 included, and is joined with
    // one space. The committed text stays as it is, so "Hello " gives two spaces; if either side
    // is empty, no space is added.
    const Row rows[] = {
        {"", "  Hello \n", "Hello"},
        {"Hello", " world \n", "Hello world"},
        {"Hello", " \n\t ", "Hello"},
        {"Hello ", "world", "Hello  world"},
        {"", "\u3000Hi\u00a0", "Hi"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(LocalWhisperStreamLedger::concatenate(QString::fromUtf8(row.committed), QString::fromUtf8(row.addition)),
                  QString::fromUtf8(row.joined))
            << row.committed << "|" << row.addition;
}

} // namespace
