// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RealtimeFinishResult.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The rules that clean the own-key realtime text and decide whether it may stand for a capture
// made without a transcription provider: the clean-up of live-recognition artefacts (fillers, a
// Korean filler glued to an English word, stuttered words and phrases, spaces before punctuation),
// the settle budget, the partial-text rule, the safety rule that accepts a cleaning only when it
// changed nothing that matters, and the choice of the final transcript. Pure functions: no state,
// no files, any thread.
//
// Characters are grapheme clusters; texts compare by canonical equivalence; lower-casing is the
// simple Unicode mapping; white space is Unicode White_Space. "Space-separated" words split at
// U+0020 only, "white-space-separated" words at every white-space character.
class RealtimeTranscriptRules {
public:
    // The standalone fillers dropped by the clean-up, in their normalised form.
    static const QStringList &fillerTokens();

    // Line feeds and tabs to spaces, a "어" glued to the end of a Latin word removed, runs of white
    // space to one space, the fillers, repeated words and repeated phrases dropped, white space
    // before , . ; : ! ? removed, trimmed.
    static QString cleanRealtimeArtifactText(QStringView text);
    // The space-separated words but the fillers, as written, joined by single spaces.
    static QString removeStandaloneRealtimeArtifacts(QStringView text);
    // Each space-separated word equal to the last one kept is dropped.
    static QString collapseAdjacentDuplicateWords(QStringView text);
    // A phrase of 3 to 24 space-separated words said again right after itself loses the repeats;
    // longer phrases first, from the start of the text; texts of fewer than 6 words stay.
    static QString collapseAdjacentDuplicatePhrases(QStringView text);

    // The white-space-separated words trimmed of punctuation and white space and lower-cased, in
    // order, empty ones dropped.
    static QStringList canonicalTranscriptWords(QStringView text);
    // The canonical words, but "어" and "음" standing alone are dropped and a "어" ending a word that
    // holds a Latin letter is cut off: how an English speaker's hesitations show in the raw text.
    static QStringList canonicalTranscriptWordsPreservingSpeechTokens(QStringView text);

    // Unicode scalars that are kana, CJK ideographs (and extension A) or Hangul syllables.
    static qsizetype cjkLetterCount(QStringView text);
    // Unicode scalars "A" to "Z" and "a" to "z".
    static qsizetype latinLetterCount(QStringView text);

    // The language class of a language setting: trimmed and lower-cased; empty is "en", "auto" is
    // no language (empty). English is exactly the class "en".
    static QString languageClass(QStringView language);

    // How long the pipeline waits for the realtime text to settle: 1500 ms and 25 ms per whole
    // second of 24 kHz 16-bit mono audio, at most 5000 ms.
    static quint64 realtimeSettleBudgetMilliseconds(qint64 pcmByteCount);

    // Whether a realtime text of a capture of at least one second is so short that it looks like a
    // fragment: 11 characters or fewer, or fewer than 3 words.
    static bool shouldFallbackFromPartialRealtime(QStringView text, qint64 pcmByteCount);
    // Whether `cleanedText` may stand for `rawText`: the cleaning changed only spacing, punctuation
    // at word edges and case (for English also the speech tokens), and for English only while the
    // Hangul, kana and ideographs of the raw text are few beside the Latin letters kept.
    static bool isSafeRealtimeFastPathText(QStringView rawText, QStringView cleanedText, QStringView language);
    // Whether the texts differ once line breaks, tabs and runs of white space are one space.
    static bool wasRealtimeTranscriptRepaired(QStringView rawText, QStringView cleanedText);

    // The cleaned text, or none when it cleans to nothing.
    static std::optional<QString> normalizedRealtimeTranscript(const std::optional<QString> &text);
    // The cleaned text of a settled finish when it is safe and not partial; otherwise none.
    static std::optional<QString> settledRealtimeFastPathTranscript(const RealtimeFinishResult &finishResult,
                                                                    qint64 pcmByteCount, QStringView language);
    // The same rule under the name the fallback path uses.
    static std::optional<QString> settledRealtimeFallbackTranscript(const RealtimeFinishResult &finishResult,
                                                                    qint64 pcmByteCount, QStringView language);
    // The fast-path rule without the settled condition.
    static std::optional<QString> realtimeFastPathTranscript(const std::optional<QString> &realtimeText,
                                                             qint64 pcmByteCount, QStringView language);
    static bool shouldUseRealtimeFastPath(const std::optional<QString> &realtimeText, qint64 pcmByteCount,
                                          QStringView language);
    // The cleaned text when it is safe: no settled condition and no partial rule.
    static std::optional<QString> safeRealtimeFallbackTranscript(const std::optional<QString> &realtimeText,
                                                                 QStringView language);

    // The transcript a capture ends with: exactly one of the two is present.
    struct FinalTranscript {
        std::optional<QString> text {};
        std::optional<QString> failureStatus {};

        bool operator==(const FinalTranscript &) const = default;
    };
    // The companion's text when it is not blank, as it is; else the realtime text when it is not
    // blank; else the companion's failure, or "Empty transcription".
    static FinalTranscript resolveFinalTranscript(const std::optional<QString> &cliText,
                                                  const std::optional<QString> &cliError,
                                                  const std::optional<QString> &realtimeText);
};
