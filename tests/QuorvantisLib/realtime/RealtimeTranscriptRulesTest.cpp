// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>

#include <gtest/gtest.h>

#include <limits>

namespace RealtimeTranscriptRulesTest {
using Rules = RealtimeTranscriptRules;

// 어 and 음, the speech tokens.
const QString kEo = QStringLiteral("\uC5B4");
const QString kEum = QStringLiteral("\uC74C");

// Lets the tables hold plain C strings with Hangul, kana and ideographs written as UTF-8 bytes.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// For failure messages: quotes around the value keep an empty text apart from no text, which
// prints as none.
std::string shown(const std::optional<QString> &value)
{
    return value ? '"' + value->toStdString() + '"' : "none";
}

TEST(RealtimeTranscriptRules, CleanUpDropsTheArtefactsOfLiveRecognition)
{
    struct Case {
        const char *raw;
        const char *cleaned;
    };
    // Fillers go as whole words, with their punctuation, so "umbrella" is untouched. Of repeated
    // words the first spelling stays: "Yes yes, YES please" gives "Yes please". A repeated phrase
    // collapses from three words on, as in "see you soon", however often it is said; the two-word
    // "we can we can" stays. Last, spaces before punctuation are removed and other white space
    // becomes single spaces.
    const Case cases[] = {
        { "um uh hmm", "" },
        { "Um, hello", "hello" },
        { "Hello. Uh. world", "Hello. world" },
        { "umbrella stand", "umbrella stand" },
        // A 어 glued to a Latin word goes; after a Hangul syllable it stays, and alone it goes.
        { "hello\xEC\x96\xB4 world", "hello world" },
        { "\xEC\x95\x88\xEB\x85\x95\xEC\x96\xB4 \xEC\x96\xB4 \xEC\xA2\x8B\xEC\x95\x84",
          "\xEC\x95\x88\xEB\x85\x95\xEC\x96\xB4 \xEC\xA2\x8B\xEC\x95\x84" },
        { "the The, the cat", "the cat" },
        { "Yes yes, YES please", "Yes please" },
        { "see you soon see you soon", "see you soon" },
        { "see you soon see you soon see you soon", "see you soon" },
        { "we can we can go", "we can we can go" },
        { "I said that I said that again", "I said that again" },
        { "word , next", "word, next" },
        { "really ? yes ! fine ; ok : done .", "really? yes! fine; ok: done." },
        { "call me (later)", "call me (later)" },
        { "line\nbreak\tand  tab", "line break and tab" },
        { "wait - - go", "wait - go" },
        { "  padded text \n", "padded text" },
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(Rules::cleanRealtimeArtifactText(text(testCase.raw)), text(testCase.cleaned)) << testCase.raw;
        // The engine offers the same clean-up under its own name, and the two must not drift
        // apart.
        EXPECT_EQ(RecordingEngine::cleanRealtimeArtifactText(text(testCase.raw)), text(testCase.cleaned)) << testCase.raw;
    }
}

TEST(RealtimeTranscriptRules, TheCleanUpStepsKeepWordsAsWrittenAndSplitAtSpacesOnly)
{
    // Fillers match in any case and with a comma attached, and the words left are joined by single
    // spaces.
    EXPECT_EQ(Rules::removeStandaloneRealtimeArtifacts(QStringLiteral("  Erm,  this   UH works ")), QStringLiteral("this works"));
    // A tab is no space to the steps: "um\tyes" is one word, not a filler.
    EXPECT_EQ(Rules::removeStandaloneRealtimeArtifacts(QStringLiteral("um\tyes")), QStringLiteral("um\tyes"));
    // One word stays as it came; fewer than six stay as they came, spaces and all.
    EXPECT_EQ(Rules::collapseAdjacentDuplicateWords(QStringLiteral(" word ")), QStringLiteral(" word "));
    // Five words are too few to hold a three-word phrase twice, so the text comes back with its
    // double space.
    EXPECT_EQ(Rules::collapseAdjacentDuplicatePhrases(QStringLiteral("a b c  a b")), QStringLiteral("a b c  a b"));
    // The longest repeat at a place goes first, then the one inside what is left.
    EXPECT_EQ(Rules::collapseAdjacentDuplicatePhrases(QStringLiteral("a b c a b c d a b c a b c d")),
              QStringLiteral("a b c d"));
    // Phrases compare by their normalised words.
    EXPECT_EQ(Rules::collapseAdjacentDuplicatePhrases(QStringLiteral("Go to bed. go to bed end")),
              QStringLiteral("Go to bed. end"));
    // Long repeats: 24 words said twice, in a text of over 47 words.
    QStringList phrase;
    // The words w0 to w23 all differ, so no shorter repeat inside the phrase can collapse first
    // and hide a limit on the phrase length.
    for (int index = 0; index < 24; ++index)
        phrase.append(QStringLiteral("w%1").arg(index));
    const QString once = phrase.join(u' ');
    // 49 words go in and 25 come out: one copy of the phrase and the tail.
    EXPECT_EQ(Rules::collapseAdjacentDuplicatePhrases(once + u' ' + once + QStringLiteral(" tail")), once + QStringLiteral(" tail"));
}

TEST(RealtimeTranscriptRules, LettersAreCountedByScalarAndWordsCompareCanonically)
{
    // Latin: ASCII letters only. CJK: kana, ideographs, Hangul syllables; U+20000 lies outside.
    const QString mixed = text("A\xC3\xA9 \xE6\x9D\xB1 \xF0\xA0\x80\x80 \xEA\xB0\x80 \xE3\x82\xA2 z");
    // A and z count; the accented letter is outside ASCII.
    EXPECT_EQ(Rules::latinLetterCount(mixed), 2);
    // One ideograph, one Hangul syllable and one katakana letter. U+20000 takes two code units,
    // and neither of them may be counted as a letter.
    EXPECT_EQ(Rules::cjkLetterCount(mixed), 3);

    // Words also split at the tab and at U+2028. Quotes, commas and the closing apostrophe are
    // trimmed from the ends, the one inside "it's" stays, and "--" trims to nothing and is
    // dropped.
    EXPECT_EQ(Rules::canonicalTranscriptWords(QStringLiteral(" \"Hello,\"\tWORLD\u2028-- it's dogs' ")),
              (QStringList { "hello", "world", "it's", "dogs" }));
    // An e with a combining accent and the single accented letter are the same text in Unicode
    // terms, so they must give the same word.
    EXPECT_EQ(Rules::canonicalTranscriptWords(QStringLiteral("cafe\u0301")), Rules::canonicalTranscriptWords(QStringLiteral("caf\u00E9")));

    struct Case {
        QString raw;
        QStringList words;
    };
    // A 어 at the end of a Latin word is cut off and a lone 어 or 음 is dropped, but a doubled 어 is
    // kept as a word of its own.
    const Case speech[] = {
        { QStringLiteral("Ship") + kEo + QStringLiteral(", now"), { "ship", "now" } },
        { kEo + kEo, { kEo + kEo } },
        { kEum + QStringLiteral(" yes ") + kEo, { "yes" } },
        { QStringLiteral("don't dogs'"), { "don't", "dogs" } },
    };
    for (const Case &testCase : speech)
        EXPECT_EQ(Rules::canonicalTranscriptWordsPreservingSpeechTokens(testCase.raw), testCase.words) << testCase.raw.toStdString();

    // A difference in white space alone is no repair; the lost full stop in the next check is one.
    EXPECT_FALSE(Rules::wasRealtimeTranscriptRepaired(QStringLiteral("a   b\n"), QStringLiteral("a b")));
    EXPECT_TRUE(Rules::wasRealtimeTranscriptRepaired(QStringLiteral("a b."), QStringLiteral("a b")));
}

TEST(RealtimeTranscriptRules, TheSettleBudgetGrowsWithTheAudioUpToFiveSeconds)
{
    // The budget is 1500 ms plus 25 ms for each full 48,000 bytes, a second of audio. 480,000
    // bytes are ten seconds and give 1750; one byte short of 140 seconds gives 139 steps, 4975,
    // and the full 140 reach the cap of 5000. A negative size counts as none, and the largest
    // qint64 must reach the cap without overflowing.
    const std::pair<qint64, quint64> cases[] = {
        { -1, 1500 },       { 0, 1500 },        { 47'999, 1500 },  { 48'000, 1525 },
        { 480'000, 1750 },  { 6'719'999, 4975 }, { 6'720'000, 5000 }, { std::numeric_limits<qint64>::max(), 5000 },
    };
    for (const auto &[bytes, budget] : cases)
        EXPECT_EQ(Rules::realtimeSettleBudgetMilliseconds(bytes), budget) << bytes;
}

TEST(RealtimeTranscriptRules, AShortTextOfAtLeastASecondIsPartial)
{
    struct Case {
        QString text;
        qint64 bytes;
        bool partial;
    };
    // One byte under 48,000, a second of audio, even a single letter is accepted. From there on a
    // text is partial if it has few characters or few words: "hello worldly" has thirteen
    // characters in two words and is partial, "three longer words" has eighteen in three and is
    // not. A blank text is not partial, so callers have to deal with emptiness themselves.
    const Case cases[] = {
        { QStringLiteral("a"), 47'999, false },
        { QStringLiteral("hello world"), 48'000, true },
        { QStringLiteral("abcdefgh"), 480'000, true },
        { QStringLiteral("hello worldly"), 48'000, true },
        { QStringLiteral("four words in twenty"), 48'000, false },
        { QStringLiteral("three longer words"), 48'000, false },
        { QStringLiteral(" \n\t "), 480'000, false },
        // Eleven characters though fourteen code units: partial.
        { QStringLiteral("e\u0301 e\u0301 e\u0301 abcde"), 48'000, true },
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(Rules::shouldFallbackFromPartialRealtime(testCase.text, testCase.bytes), testCase.partial)
            << testCase.text.toStdString() << " " << testCase.bytes;
}

TEST(RealtimeTranscriptRules, TheLanguageClassTreatsOnlyPlainEnglishAsEnglish)
{
    // The setting is trimmed and put in lower case. An empty one means English, "auto" becomes the
    // empty class, and a regional code such as "en-us" stays a class of its own.
    const std::pair<const char *, const char *> cases[] = {
        { "", "en" }, { " EN ", "en" }, { "auto", "" }, { " Auto ", "" }, { "en-US", "en-us" }, { "fr", "fr" },
    };
    for (const auto &[setting, languageClass] : cases)
        EXPECT_EQ(Rules::languageClass(text(setting)), text(languageClass)) << setting;
}

TEST(RealtimeTranscriptRules, TheSafetyRuleAcceptsOnlyHarmlessCleanings)
{
    QString sevenHums;
    // Each hum is followed by a space, so the row's letters can be appended directly.
    for (int index = 0; index < 7; ++index)
        sevenHums += kEum + u' ';
    struct Case {
        const char *name;
        QString raw;
        QString cleaned;
        const char *language;
        bool safe;
    };
    // Safe means that cleaning has not changed what was said. Dropped 어 and 음 are allowed in
    // proportion to the Latin letters that remain: one beside ten letters passes, two beside two
    // do not, and for seven the limit lies above 17 letters and no higher than 21. A collapsed
    // repeat is a change of words in each language tried. Kana under English is refused even when
    // cleaning left it alone, and a removed ideographic stop is refused where an English full stop
    // is not.
    const Case cases[] = {
        { "a final full stop", QStringLiteral("Hello there."), QStringLiteral("Hello there"), "en", true },
        { "nothing left", QStringLiteral("um"), QStringLiteral("  "), "en", false },
        { "a glued filler, F 1 and H 10", QStringLiteral("ship") + kEo + QStringLiteral(" the box"), QStringLiteral("ship the box"), "en", true },
        { "two hums beside two letters", kEum + u' ' + kEum + QStringLiteral(" ok"), QStringLiteral("ok"), "", false },
        { "seven removed, 17 letters left", sevenHums + QStringLiteral("abcdefgh ijklmnopq"), QStringLiteral("abcdefgh ijklmnopq"), "en", false },
        { "seven removed, 21 letters left", sevenHums + QStringLiteral("abcdefghij klmnopqrstu"), QStringLiteral("abcdefghij klmnopqrstu"), "en", true },
        { "a repeated word collapsed, English", QStringLiteral("hello hello world"), QStringLiteral("hello world"), "en", false },
        { "a repeated word collapsed, French", QStringLiteral("salut salut monde"), QStringLiteral("salut monde"), "fr", false },
        { "a repeated word collapsed, no language", QStringLiteral("hello hello world"), QStringLiteral("hello world"), "auto", false },
        { "only a double space, French", QStringLiteral("bonjour  le\tmonde"), QStringLiteral("bonjour le monde"), "fr", true },
        { "canonically equal", QStringLiteral("cafe\u0301 noir"), QStringLiteral("caf\u00E9 noir"), "fr", true },
        { "kana kept in English", text("hello \xE3\x81\x99\xE3\x81\x97"), text("hello \xE3\x81\x99\xE3\x81\x97"), "en", false },
        { "kanji and kana unchanged, Japanese", text("\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xB8"), text("\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xB8"), "ja", true },
        { "a closing ideographic stop removed, Japanese", text("\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xB8\xE3\x80\x82"),
          text("\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xB8"), "ja", false },
        { "the words differ", QStringLiteral("hello there"), QStringLiteral("hello where"), "fr", false },
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(Rules::isSafeRealtimeFastPathText(testCase.raw, testCase.cleaned, text(testCase.language)), testCase.safe)
            << testCase.name;
}

TEST(RealtimeTranscriptRules, TheFastPathTakesOnlyASettledSafeWholeText)
{
    // Ten words for 480,000 bytes, ten seconds of audio: long enough not to be partial and
    // unchanged by cleaning, so the settled flag alone decides the checks below.
    const QString clean = QStringLiteral("Please send the weekly report to the whole team today");
    const RealtimeFinishResult unsettled { .text = clean, .settled = false };
    EXPECT_EQ(Rules::settledRealtimeFastPathTranscript(unsettled, 480'000, u"en"), std::nullopt);
    EXPECT_EQ(Rules::settledRealtimeFallbackTranscript(unsettled, 480'000, u"en"), std::nullopt);
    // The same text passes when no settled flag is involved, which shows that the two refusals
    // above come from the flag.
    EXPECT_EQ(Rules::realtimeFastPathTranscript(clean, 480'000, u"en"), clean);
    EXPECT_TRUE(Rules::shouldUseRealtimeFastPath(clean, 480'000, u"en"));

    struct Case {
        const char *name;
        QString text;
        qint64 bytes;
        std::optional<QString> fastPath;
    };
    // The value expected is the cleaned text, or nothing if a rule refuses it. "ok" shows the
    // partial rule by itself: 24,000 bytes are half a second and let it through, 96,000 are two
    // seconds and do not.
    const Case cases[] = {
        { "cleaned", QStringLiteral("so the report\nis  done ."), 480'000, QStringLiteral("so the report is done.") },
        // An English filler is a change of words: the companion hears the audio again.
        { "a filler dropped", QStringLiteral("um so the report is done"), 480'000, std::nullopt },
        { "short, under a second", QStringLiteral("ok"), 24'000, QStringLiteral("ok") },
        { "short, over a second", QStringLiteral("ok"), 96'000, std::nullopt },
        { "only fillers", QStringLiteral("um uh"), 480'000, std::nullopt },
        { "unsafe", QStringLiteral("hello hello there my friend"), 480'000, std::nullopt },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const RealtimeFinishResult settled { .text = testCase.text, .settled = true };
        EXPECT_EQ(Rules::settledRealtimeFastPathTranscript(settled, testCase.bytes, u"en"), testCase.fastPath)
            << shown(Rules::settledRealtimeFastPathTranscript(settled, testCase.bytes, u"en"));
        // The settled fallback gives the same answers as the fast path, including the refusal of
        // "ok" after two seconds.
        EXPECT_EQ(Rules::settledRealtimeFallbackTranscript(settled, testCase.bytes, u"en"), testCase.fastPath);
        EXPECT_EQ(Rules::realtimeFastPathTranscript(testCase.text, testCase.bytes, u"en"), testCase.fastPath);
        // The yes-or-no form has to agree with whether the others return a text.
        EXPECT_EQ(Rules::shouldUseRealtimeFastPath(testCase.text, testCase.bytes, u"en"), testCase.fastPath.has_value());
    }
    EXPECT_EQ(Rules::realtimeFastPathTranscript(std::nullopt, 480'000, u"en"), std::nullopt);

    // The fallback has no partial rule.
    EXPECT_EQ(Rules::safeRealtimeFallbackTranscript(QStringLiteral("ok"), u"en"), QStringLiteral("ok"));
    // The safety rule still applies without the partial one: the collapsed "hello hello" is
    // refused.
    EXPECT_EQ(Rules::safeRealtimeFallbackTranscript(QStringLiteral("hello hello there"), u"en"), std::nullopt);
    EXPECT_EQ(Rules::safeRealtimeFallbackTranscript(std::nullopt, u"en"), std::nullopt);

    // Text that cleans away to nothing becomes no value rather than an empty string, so callers
    // have one case to test for.
    EXPECT_EQ(Rules::normalizedRealtimeTranscript(QStringLiteral("um uh")), std::nullopt);
    EXPECT_EQ(Rules::normalizedRealtimeTranscript(std::nullopt), std::nullopt);
    EXPECT_EQ(Rules::normalizedRealtimeTranscript(QStringLiteral(" it works \n")), QStringLiteral("it works"));
}

TEST(RealtimeTranscriptRules, TheFinalTranscriptIsTheCompanionsThenTheRealtimeTextThenTheFailure)
{
    // The companion's text and error and the live text go in; final holds either the chosen text
    // or the failure to show.
    struct Case {
        const char *name;
        std::optional<QString> cliText;
        std::optional<QString> cliError;
        std::optional<QString> realtimeText;
        Rules::FinalTranscript final;
    };
    // Companion text wins even if an error came with it, and the chosen text is returned with its
    // outer spaces. Blank text, a null QString included, counts as absent and passes the choice
    // on. If both texts are absent, the companion's error becomes the status, or "Empty
    // transcription" if there is none.
    const Case cases[] = {
        { "the companion's, untrimmed", QStringLiteral(" From the companion \n"), QStringLiteral("ignored"), QStringLiteral("live"),
          { .text = QStringLiteral(" From the companion \n") } },
        { "blank companion text", QStringLiteral("   "), std::nullopt, QStringLiteral("live text"), { .text = QStringLiteral("live text") } },
        { "no companion text", std::nullopt, QStringLiteral("Companion failed"), QStringLiteral(" live "), { .text = QStringLiteral(" live ") } },
        { "neither, an error", std::nullopt, QStringLiteral("Companion failed"), QStringLiteral("\t"),
          { .failureStatus = QStringLiteral("Companion failed") } },
        { "neither, no error", QString(), std::nullopt, std::nullopt, { .failureStatus = QStringLiteral("Empty transcription") } },
    };
    for (const Case &testCase : cases) {
        const Rules::FinalTranscript final = Rules::resolveFinalTranscript(testCase.cliText, testCase.cliError, testCase.realtimeText);
        EXPECT_EQ(final, testCase.final) << testCase.name;
        // Comparing the two flags for inequality asks for exactly one of them: a text or a
        // failure, not both and not neither.
        EXPECT_NE(final.text.has_value(), final.failureStatus.has_value()) << testCase.name;
    }
}
}
