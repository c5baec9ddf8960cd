// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a companion run's text: failures into one shown line, transcripts out of JSON or lines.
#include <QuorvantisLib/companion/CompanionOutput.h>

#include <gtest/gtest.h>

namespace CompanionOutputTest {
using namespace CLIRunner;

TEST(CompanionOutput, FailuresBecomeTheSentenceOfTheServiceTheRunTalkedTo)
{
    // An empty optional means that the output is not a failure at all, which differs from a
    // failure with no words of its own.
    struct Case {
        const char *name;
        QString output;
        std::optional<QString> ownKey; // serviceAPI false
        std::optional<QString> hostedService; // serviceAPI true
    };
    const QString authentication = QStringLiteral("OpenAI API key invalid or expired — update it in Quorvantis Settings");
    const QString hostedAuthentication
        = QStringLiteral("Quorvantis API authentication failed — check the API connection in Settings");
    const QString quota = QStringLiteral("OpenAI quota exceeded — check the OpenAI account billing");
    const QString hostedQuota = QStringLiteral("Quorvantis API request limit reached — try again later");
    // This sentence is expected for both services, unlike the authentication and quota ones, which
    // name the service that was used.
    const QString notConfigured = QStringLiteral("OpenAI API key not configured on this computer");
    const QString failed = QStringLiteral("Transcription failed");
    const QString lowerNotConfigured = QStringLiteral("openai api key not configured");
    // Codes are found anywhere in the text, even inside a longer number: "54012" contains 401 and
    // counts as an authentication failure. The not-configured phrase matches in any case and is
    // shown as it came, so the lower-case input stays lower case. The prefix is stricter: it must
    // be in capitals and open the trimmed output.
    const Case cases[] = {
        { "401 with spaces around", QStringLiteral("  ERROR: HTTP 401 \n"), authentication, hostedAuthentication },
        { "401 inside a longer number", QStringLiteral("ERROR: request 54012 refused"), authentication, hostedAuthentication },
        { "invalid key code", QStringLiteral("ERROR: {\"code\":\"invalid_api_key\"}"), authentication, hostedAuthentication },
        { "429 among other words", QStringLiteral("ERROR: upstream said 429 Too Many Requests, slow down"), quota, hostedQuota },
        { "quota in capitals", QStringLiteral("ERROR: Quota Exceeded for project"), quota, hostedQuota },
        { "authentication is tested before quota", QStringLiteral("ERROR: 401 then 429"), authentication,
          hostedAuthentication },
        { "key not configured", QStringLiteral("ERROR: OpenAI API key not configured"), notConfigured, notConfigured },
        { "key not configured in lower case", QStringLiteral("ERROR: ") + lowerNotConfigured, lowerNotConfigured,
          lowerNotConfigured },
        { "prefix in lower case", QStringLiteral("error: x"), std::nullopt, std::nullopt },
        { "prefix not at the start", QStringLiteral("note\nERROR: x"), std::nullopt, std::nullopt },
        { "prefix alone", QStringLiteral("ERROR:"), failed, failed },
        { "prefix and spaces", QStringLiteral("ERROR:   \n "), failed, failed },
        { "plain output", QStringLiteral("{\"raw_text\":\"hello\"}"), std::nullopt, std::nullopt },
        { "empty output", QString(), std::nullopt, std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The second argument alone picks the service, so each text is parsed twice and no state
        // is carried between the calls.
        EXPECT_EQ(parseError(testCase.output, false), testCase.ownKey);
        EXPECT_EQ(parseError(testCase.output, true), testCase.hostedService);
    }
}

TEST(CompanionOutput, AnOtherFailureShowsItsFirst120CharactersRedactedFirst)
{
    const QString body = QString(QStringLiteral("word ")).repeated(60);
    ASSERT_EQ(body.size(), 300);
    // The limit falls after 24 repeats of the five characters "word ", so the expected text ends
    // in a space: nothing is trimmed after the cut.
    EXPECT_EQ(parseError(QStringLiteral("ERROR: ") + body, false), body.first(120));

    // The key is gone before the cut, so no part of it shows, wherever the cut falls.
    const QString secret = QStringLiteral("sk-") + QString(QStringLiteral("a")).repeated(200);
    EXPECT_EQ(parseError(QStringLiteral("ERROR: upload refused for ") + secret + QStringLiteral(" at noon"), true),
              QStringLiteral("upload refused for [REDACTED] at noon"));

    // Characters as the user sees them: each flag is one, made of four UTF-16 units.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // The 130 flags take 520 UTF-16 units, and the expected 120 take 480. A cut at 120 units would
    // keep only 30 flags.
    const QString flags = flag.repeated(130);
    EXPECT_EQ(parseError(QStringLiteral("ERROR: ") + flags, false), flag.repeated(120));
}

TEST(CompanionOutput, TranscriptsComeFromTheObjectOrElseTheFirstPlainLine)
{
    // `transcript` is what parseJSON should give and `rawTranscript` what parseRawTranscript
    // should give. The second reads only the raw text of an object and does not fall back to a
    // plain line.
    struct Case {
        const char *name;
        QString output;
        std::optional<QString> transcript;
        std::optional<QString> rawTranscript;
    };
    // parseJSON prefers processed text, passes over an empty one, then takes the raw text, and
    // turns to lines when no object yields a string. In the third case the progress line and the
    // saved notice are skipped, the next line is trimmed and returned, and "second line" is not
    // reached. Two objects do not parse as one, so the text between them is used. Raw text of
    // white space only satisfies parseJSON but not parseRawTranscript.
    const Case cases[] = {
        { "progress line, empty processed text, raw text",
          QStringLiteral("Transcribing capture.wav…\n{\"processed_text\":\"\",\"raw_text\":\"hello there\"}\n"),
          QStringLiteral("hello there"), QStringLiteral("hello there") },
        { "processed text preferred, neither trimmed",
          QStringLiteral("{\"processed_text\":\" Hello there. \",\"raw_text\":\"hello there\"}"),
          QStringLiteral(" Hello there. "), QStringLiteral("hello there") },
        { "progress, saved notice and a plain line",
          QStringLiteral("Transcribing capture.wav\nSaved recording rec-1\n   the plain line  \nsecond line\n"),
          QStringLiteral("the plain line"), std::nullopt },
        { "two objects with text between them",
          QStringLiteral("{\"raw_text\":\"first\"}\nbetween the two\n{\"raw_text\":\"second\"}"),
          QStringLiteral("between the two"), std::nullopt },
        { "raw text with spaces around a word", QStringLiteral("{\"raw_text\":\"  word  \"}"), QStringLiteral("  word  "),
          QStringLiteral("  word  ") },
        { "raw text of white space only", QStringLiteral("{\"raw_text\":\" \\n \"}\nfallback"),
          QStringLiteral(" \n "), std::nullopt },
        { "texts that are no strings", QStringLiteral("{\"processed_text\":5,\"raw_text\":null}\nline"),
          QStringLiteral("line"), std::nullopt },
        { "a failure line is no transcript", QStringLiteral("ERROR: quota\n"), std::nullopt, std::nullopt },
        { "a closing brace before the opening one", QStringLiteral("} nothing {"), QStringLiteral("} nothing {"),
          std::nullopt },
        { "nothing", QString(), std::nullopt, std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Text from an object is compared with its spaces intact; only text taken from a plain
        // line is trimmed.
        EXPECT_EQ(parseJSON(testCase.output), testCase.transcript);
        EXPECT_EQ(parseRawTranscript(testCase.output), testCase.rawTranscript);
    }
}
}
