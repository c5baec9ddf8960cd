// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepDigests.h"

#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepRequest.h>
#include <QuorvantisLocalIntegration/steps/LocalWhisperStepResponse.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Segment = LocalWhisperStepResponse::Segment;

// Checks the rules a step response must meet against the request it answers and the expected input
// length. One helper builds a request and another a response that fits it; each table row then
// alters the response, the request or the length, and validate must accept or refuse the result.
// Each refusal is the same output error, so it can't show which rule was broken. That is why the
// rows change linked fields together, as a row that breaks a second rule by accident would still
// pass.
constexpr qint64 kOffset = 960000;
// The shortest input a non-final step may have: the table refuses 483,999 samples and accepts up
// to 496,000.
constexpr qint64 kNonFinalInput = 484000;
// One second at 16 kHz, far below the non-final minimum, which doesn't bind a final step.
constexpr qint64 kFinalInput = 16000;

// A request that carries the context of an earlier step.
LocalWhisperStepRequest request(bool final)
{
    // The context ends exactly where this request starts, and its digests equal the request's own.
    // Each kind of digest uses a different letter, so fields mixed up with one another would be
    // noticed.
    return {.final = final,
            .offsetSamples16k = kOffset,
            .inputSHA256 = kInput,
            .modelSHA256 = kModel,
            .helperSHA256 = kHelper,
            .context = LocalWhisperStepContext{.nextOffsetSamples16k = kOffset,
                                               .helperSHA256 = kHelper,
                                               .modelSHA256 = kModel,
                                               .settingsSHA256 = kSettings,
                                               .resolvedLanguage = QStringLiteral("en"),
                                               .promptTokens = {1, 2, 3}}};
}

// Moves the settled position, keeping the next context consistent with it.
void seek(LocalWhisperStepResponse &response, qint64 samples)
{
    // The next context must start at the response's offset plus the settled samples, for example
    // 960,000 + 480,000 = 1,440,000. A row that also moves the offset must do so before calling
    // this. With zero samples settled there may be no next context, and a later call doesn't bring
    // it back.
    response.nextSeekSamples16k = samples;
    if (samples == 0)
        response.nextContext.reset();
    else if (response.nextContext)
        response.nextContext->nextOffsetSamples16k = response.offsetSamples16k + samples;
}

// A response that passes every rule for request(final).
LocalWhisperStepResponse response(bool final)
{
    // The text equals the joined segments once the white space at the ends is trimmed: " Hello"
    // and " there." give "Hello there.". A row that changes one without the other breaks that
    // rule.
    LocalWhisperStepResponse response{
        .final = final,
        .offsetSamples16k = kOffset,
        .inputSamples16k = final ? kFinalInput : kNonFinalInput,
        .inputSHA256 = kInput,
        .modelSHA256 = kModel,
        .helperSHA256 = kHelper,
        .settingsSHA256 = kSettings,
        .eofComplete = final,
        .resolvedLanguage = QStringLiteral("en"),
        .segments = {{0, 8000, QStringLiteral(" Hello")}, {9000, 12000, QStringLiteral(" there.")}},
        .text = QStringLiteral("Hello there."),
        .nextContext = LocalWhisperStepContext{.helperSHA256 = kHelper,
                                               .modelSHA256 = kModel,
                                               .settingsSHA256 = kSettings,
                                               .resolvedLanguage = QStringLiteral("en"),
                                               .promptTokens = {7, 8}},
    };
    // Fills in the next context's offset, left out above. The non-final value settles 480,000 of
    // 484,000 samples, beyond the last segment's end at 12,000; the final one settles the whole
    // input, as eofComplete demands.
    seek(response, final ? kFinalInput : 480000);
    return response;
}

// One case: the change to make to a valid exchange, and whether the result must still be accepted.
struct Row {
    const char *name;
    bool final;
    // Gets all three by reference. The length is separate from the one the response claims, so a
    // row can make the two disagree or move them together.
    std::function<void(LocalWhisperStepResponse &, LocalWhisperStepRequest &, qint64 &inputSamples)> change;
    bool passes;
};

TEST(LocalWhisperStepValidationTest, TheRulesOfAResponse)
{
    // Many rows sit on both sides of a limit. A non-final step must settle at least 160 samples,
    // so 159 fails, while a final one may settle none if it then has no next context. A final step
    // that claims the end must settle all 16,000 samples; without that claim 15,999 pass. Segments
    // may touch at 8,000 but not overlap from 7,999, and a settled position of 11,840 fails
    // because the last segment ends at 12,000.
    const Row rows[] = {
        {"a non-final step in order", false, [](auto &, auto &, auto &) {}, true},
        {"a final step in order", true, [](auto &, auto &, auto &) {}, true},
        {"a request without context checks no language", false,
         [](auto &r, auto &q, auto &) {
             // With the context gone there is no earlier language to compare with, so "de" is
             // accepted where a request with an "en" context refuses it.
             q.context.reset();
             // Both are set because a next context in a language other than its response's is
             // refused by itself.
             r.resolvedLanguage = r.nextContext->resolvedLanguage = QStringLiteral("de");
         },
         true},
        {"schema 2", false, [](auto &r, auto &, auto &) { r.schemaVersion = 2; }, false},
        {"final echo differs", false, [](auto &, auto &q, auto &) { q.final = true; }, false},
        {"offset echo differs", false, [](auto &r, auto &, auto &) { r.offsetSamples16k += 160; seek(r, 480000); }, false},
        {"other expected input", false, [](auto &, auto &, auto &n) { n -= 160; }, false},
        {"input digest differs", false, [](auto &r, auto &, auto &) { r.inputSHA256[0] = QLatin1Char('e'); }, false},
        {"model digest differs", false,
         [](auto &r, auto &, auto &) { r.modelSHA256[0] = r.nextContext->modelSHA256[0] = QLatin1Char('e'); }, false},
        {"helper digest differs", false,
         [](auto &r, auto &, auto &) { r.helperSHA256[0] = r.nextContext->helperSHA256[0] = QLatin1Char('e'); }, false},
        {"settings digest in upper case", false,
         [](auto &r, auto &q, auto &) {
             // Changed in all three places, so the digests still agree and only the upper-case
             // letter can cause the refusal.
             r.settingsSHA256[5] = r.nextContext->settingsSHA256[5] = q.context->settingsSHA256[5] = QLatin1Char('C');
         },
         false},
        {"language other than the context's", false,
         [](auto &r, auto &, auto &) { r.resolvedLanguage = r.nextContext->resolvedLanguage = QStringLiteral("de"); },
         false},
        {"settings other than the context's", false,
         [](auto &r, auto &, auto &) { r.settingsSHA256 = r.nextContext->settingsSHA256 = kInput; }, false},
        {"empty language", false,
         [](auto &r, auto &q, auto &) { r.resolvedLanguage = r.nextContext->resolvedLanguage = q.context->resolvedLanguage = {}; },
         false},
        {"language of 33 bytes", false,
         [](auto &r, auto &q, auto &) {
             // Response, next context and request context keep the same language, which leaves its
             // length as the only fault.
             r.resolvedLanguage = r.nextContext->resolvedLanguage = q.context->resolvedLanguage = QString(33, QLatin1Char('x'));
         },
         false},
        {"text of 262,145 bytes", true,
         [](auto &r, auto &, auto &) { r.text = QString(262145, QLatin1Char('x')); r.segments = {{0, 1, r.text}}; }, false},
        {"4,097 segments", true,
         [](auto &r, auto &, auto &) { r.segments = QList<Segment>(4097, Segment{0, 0, {}}); r.segments.append({0, 1, r.text}); },
         false},
        {"final input of 976,001", true,
         [](auto &r, auto &, auto &n) { n = r.inputSamples16k = 976001; seek(r, n); r.segments.clear(); r.text.clear(); }, false},
        {"final input of 976,000", true,
         [](auto &r, auto &, auto &n) { n = r.inputSamples16k = 976000; seek(r, n); }, true},
        {"seek past the input", true, [](auto &r, auto &, auto &) { r.eofComplete = false; seek(r, kFinalInput + 1); }, false},
        {"final to the end, seek one short", true, [](auto &r, auto &, auto &) { seek(r, kFinalInput - 1); }, false},
        {"final not to the end, seek one short", true,
         [](auto &r, auto &, auto &) { r.eofComplete = false; seek(r, kFinalInput - 1); }, true},
        {"final without progress", true, [](auto &r, auto &, auto &) { r.eofComplete = false; seek(r, 0); }, true},
        {"final without progress keeps a next context", true,
         [](auto &r, auto &, auto &) { r.eofComplete = false; r.nextSeekSamples16k = 0; }, false},
        {"non-final seek 160, nothing said", false,
         [](auto &r, auto &, auto &) { seek(r, 160); r.segments.clear(); r.text.clear(); }, true},
        {"non-final seek 159", false,
         [](auto &r, auto &, auto &) { seek(r, 159); r.segments.clear(); r.text.clear(); }, false},
        {"non-final seek 0", false,
         [](auto &r, auto &, auto &) { seek(r, 0); r.segments.clear(); r.text.clear(); }, false},
        {"non-final to the end of its input", false, [](auto &r, auto &, auto &) { r.eofComplete = true; }, false},
        {"non-final input of 483,999", false, [](auto &r, auto &, auto &n) { n = r.inputSamples16k = 483999; }, false},
        {"non-final input of 496,000", false, [](auto &r, auto &, auto &n) { n = r.inputSamples16k = 496000; }, true},
        {"non-final input of 496,001", false, [](auto &r, auto &, auto &n) { n = r.inputSamples16k = 496001; }, false},
        {"segment past the settled position", false, [](auto &r, auto &, auto &) { seek(r, 11840); }, false},
        {"segment overlapping by one sample", false, [](auto &r, auto &, auto &) { r.segments[1].startSamples16k = 7999; }, false},
        {"touching segments", false, [](auto &r, auto &, auto &) { r.segments[1].startSamples16k = 8000; }, true},
        {"segment ending before it starts", false, [](auto &r, auto &, auto &) { r.segments[1].endSamples16k = 8999; }, false},
        {"segment past the input", true, [](auto &r, auto &, auto &) { r.segments[1].endSamples16k = kFinalInput + 1; }, false},
        {"texts differ by white space at the ends", false,
         [](auto &r, auto &, auto &) { r.text = QStringLiteral("\n Hello there. \n"); }, true},
        {"texts differ by a doubled inner space", false,
         [](auto &r, auto &, auto &) { r.text = QStringLiteral("Hello  there."); }, false},
        {"512 prompt tokens", false, [](auto &r, auto &, auto &) { r.nextContext->promptTokens = QList<qint32>(512, 51865); }, true},
        {"513 prompt tokens", false, [](auto &r, auto &, auto &) { r.nextContext->promptTokens = QList<qint32>(513, 0); }, false},
        {"token 51,866", false, [](auto &r, auto &, auto &) { r.nextContext->promptTokens = {51866}; }, false},
        {"token -1", false, [](auto &r, auto &, auto &) { r.nextContext->promptTokens = {-1}; }, false},
        {"next context missing", false, [](auto &r, auto &, auto &) { r.nextContext.reset(); }, false},
        {"next context of schema 2", false, [](auto &r, auto &, auto &) { r.nextContext->schemaVersion = 2; }, false},
        {"next context at another offset", false, [](auto &r, auto &, auto &) { r.nextContext->nextOffsetSamples16k += 160; }, false},
        {"next context of another language", false,
         [](auto &r, auto &, auto &) { r.nextContext->resolvedLanguage = QStringLiteral("de"); }, false},
        {"next context of other settings", false, [](auto &r, auto &, auto &) { r.nextContext->settingsSHA256 = kInput; }, false},
    };
    for (const Row &row : rows) {
        // Built anew for each row, so no change leaks into the next one.
        LocalWhisperStepResponse candidate = response(row.final);
        LocalWhisperStepRequest asked = request(row.final);
        // Taken before the change, so a row that alters only the response's claim, or only this
        // value, creates a mismatch.
        qint64 inputSamples = candidate.inputSamples16k;
        row.change(candidate, asked, inputSamples);
        try {
            candidate.validate(asked, inputSamples);
            // Reached only if validate returned without throwing, so a row that should be refused
            // fails here.
            EXPECT_TRUE(row.passes) << row.name;
        } catch (const LocalTranscriptionError &error) {
            EXPECT_FALSE(row.passes) << row.name;
            // Compares the error's value as well as its type. An exception of another type isn't
            // caught here and fails the test.
            EXPECT_EQ(error, LocalTranscriptionError(LocalTranscriptionError::Case::output)) << row.name;
        }
    }
}

} // namespace
