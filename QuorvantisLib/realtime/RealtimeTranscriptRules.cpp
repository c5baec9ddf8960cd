// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeTranscriptRules.h"

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/SimpleLowerCase.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QRegularExpression>

#include <vector>

namespace {
// Cleans the text of a realtime session and decides whether it can serve as the transcript. The
// clean-up drops fillers and repeated words and phrases; the safety check then compares the words
// before and after, and refuses a text that lost more than the few fillers it forgives. A further
// check refuses text that is too short for the length of its audio. The functions near the end
// chain these steps for the fast path and the fallback, and the last one chooses between the two
// sources of text. No state is kept between calls except patterns and a word list built on first
// use.
constexpr qint64 kBytesPerSecond = 48000;
constexpr quint64 kSettleBudgetBase = 1500;
constexpr quint64 kSettleBudgetStep = 25;
constexpr quint64 kSettleBudgetCap = 5000;
constexpr qsizetype kShortTextCharacters = 11;
constexpr qsizetype kLeastWords = 3;
constexpr qsizetype kLeastWordsForPhrases = 6;
constexpr qsizetype kLeastWordsForDuplicates = 2;
constexpr qsizetype kLongestPhrase = 24;
constexpr qsizetype kShortestPhrase = 3;
constexpr qsizetype kLatinToArtifactRatio = 2;
constexpr qsizetype kSmallTextLatinLetters = 17;
constexpr qsizetype kSmallTextArtifactLimit = 6;

const QString kGluedFiller = QStringLiteral("\uC5B4"); // 어
const QString kHumFiller = QStringLiteral("\uC74C"); // 음
const QString kEnglish = QStringLiteral("en");

// Unicode properties make \s and \b match beyond ASCII, as the clean-up's rules mean them.
QRegularExpression unicodePattern(const QString &source)
{
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression &gluedFillerPattern()
{
    // The look-behind asks for a Latin letter before the filler without consuming it, and \b for a
    // word end after it: "so어" becomes "so", while the syllable inside a longer Korean word stays.
    static const QRegularExpression pattern = unicodePattern(QStringLiteral("(?i)(?<=[A-Za-z])\uC5B4\\b"));
    return pattern;
}

const QRegularExpression &whiteSpaceRunPattern()
{
    static const QRegularExpression pattern = unicodePattern(QStringLiteral("\\s+"));
    return pattern;
}

const QRegularExpression &spaceBeforePunctuationPattern()
{
    static const QRegularExpression pattern = unicodePattern(QStringLiteral("\\s+([,.;:!?])"));
    return pattern;
}

bool isPunctuation(char32_t codePoint)
{
    // Symbols have categories of their own and are not listed, so "$" or "+" stays at the end of a
    // word when punctuation is trimmed.
    switch (QChar::category(codePoint)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

bool isPunctuationOrWhiteSpace(char32_t codePoint)
{
    return isPunctuation(codePoint) || isUnicodeWhiteSpace(codePoint);
}

bool isLatinLetter(char32_t codePoint)
{
    // ASCII letters only; an accented letter such as "é" does not count.
    return (codePoint >= U'A' && codePoint <= U'Z') || (codePoint >= U'a' && codePoint <= U'z');
}

bool isCJKLetter(char32_t codePoint)
{
    // Hiragana and Katakana, two blocks of Han ideographs, and Hangul syllables. Ideographs
    // outside the Basic Multilingual Plane are not counted.
    return (codePoint >= 0x3040 && codePoint <= 0x30FF) || (codePoint >= 0x3400 && codePoint <= 0x4DBF)
        || (codePoint >= 0x4E00 && codePoint <= 0x9FFF) || (codePoint >= 0xAC00 && codePoint <= 0xD7AF);
}

// Calls `visit(scalar, end)` for each Unicode scalar of `text`, `end` the index after it; a lone
// surrogate is taken as it is.
template<typename Visit>
void forEachScalar(QStringView text, Visit visit)
{
    for (qsizetype at = 0; at < text.size();) {
        char32_t scalar = text[at++].unicode();
        if (QChar::isHighSurrogate(scalar) && at < text.size() && text[at].isLowSurrogate())
            scalar = QChar::surrogateToUcs4(char16_t(scalar), text[at++].unicode());
        visit(scalar, at);
    }
}

template<typename Predicate>
qsizetype countScalars(QStringView text, Predicate accepts)
{
    qsizetype count = 0;
    forEachScalar(text, [&](char32_t scalar, qsizetype) {
        if (accepts(scalar))
            ++count;
    });
    return count;
}

// The form two texts compare in: canonically equivalent texts have the same one.
QString comparable(QStringView text)
{
    // Without this, a precomposed "é" would differ from an "e" followed by a combining accent.
    return text.toString().normalized(QString::NormalizationForm_C);
}

// A word without punctuation and white space at its ends, lower-cased, in its comparable form.
QString normalisedWord(QStringView word)
{
    // Punctuation inside the word stays: "(Don't," becomes "don't". A piece made of punctuation
    // alone, such as "--", becomes empty, which the callers have to expect.
    return comparable(simpleLowerCase(trimmedOf(word, isPunctuationOrWhiteSpace)));
}

// The words are views into `text`, which has to outlive them. Only the space character separates,
// so tabs and line feeds must have been turned into spaces before.
QList<QStringView> spaceSeparatedWords(QStringView text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

QList<QStringView> whiteSpaceSeparatedWords(QStringView text)
{
    QList<QStringView> words;
    qsizetype start = 0;
    forEachScalar(text, [&](char32_t scalar, qsizetype end) {
        if (!isUnicodeWhiteSpace(scalar))
            return;
        // White space is never a surrogate pair: it took one code unit.
        if (end - 1 > start)
            words.append(text.sliced(start, end - 1 - start));
        start = end;
    });
    // The last word has no white space after it that would have added it in the loop.
    if (start < text.size())
        words.append(text.sliced(start));
    return words;
}

QString joined(const QList<QStringView> &words)
{
    QString text;
    for (const QStringView word : words) {
        if (!text.isEmpty())
            text.append(u' ');
        text.append(word);
    }
    return text;
}

// Line feeds and tabs to spaces, every run of white space to one space, trimmed.
QString normalise(QStringView text)
{
    QString spaced = text.toString();
    spaced.replace(u'\n', u' ').replace(u'\t', u' ');
    spaced.replace(whiteSpaceRunPattern(), QStringLiteral(" "));
    return trimmedOfUnicodeWhiteSpace(spaced);
}

QString clean(QStringView text)
{
    return trimmedOfUnicodeWhiteSpace(RealtimeTranscriptRules::cleanRealtimeArtifactText(text));
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || trimmedOfUnicodeWhiteSpace(*text).isEmpty();
}

// The cleaned text when it is not empty and safe beside the text as received.
std::optional<QString> safeCleanedText(const QString &text, QStringView language)
{
    QString cleaned = clean(text);
    if (cleaned.isEmpty() || !RealtimeTranscriptRules::isSafeRealtimeFastPathText(text, cleaned, language))
        return std::nullopt;
    return cleaned;
}

std::optional<QString> fastPathText(const QString &text, qint64 pcmByteCount, QStringView language)
{
    std::optional<QString> cleaned = safeCleanedText(text, language);
    // Measures the cleaned text, so fillers and repetitions cannot lift a short transcript over
    // the limits.
    if (!cleaned || RealtimeTranscriptRules::shouldFallbackFromPartialRealtime(*cleaned, pcmByteCount))
        return std::nullopt;
    return cleaned;
}
}

const QStringList &RealtimeTranscriptRules::fillerTokens()
{
    // Entries have to be in the form normalisedWord gives, lower-cased and without punctuation at
    // the ends, because the look-up uses that form: "Um," is found as "um".
    static const QStringList tokens { kGluedFiller,         kHumFiller,           QStringLiteral("um"),
                                      QStringLiteral("umm"), QStringLiteral("uh"),  QStringLiteral("uhh"),
                                      QStringLiteral("erm"), QStringLiteral("hmm"), QStringLiteral("eh") };
    return tokens;
}

QString RealtimeTranscriptRules::cleanRealtimeArtifactText(QStringView text)
{
    QString cleaned = text.toString();
    cleaned.replace(u'\n', u' ').replace(u'\t', u' ');
    cleaned.remove(gluedFillerPattern());
    cleaned.replace(whiteSpaceRunPattern(), QStringLiteral(" "));
    cleaned = removeStandaloneRealtimeArtifacts(cleaned);
    cleaned = collapseAdjacentDuplicateWords(cleaned);
    cleaned = collapseAdjacentDuplicatePhrases(cleaned);
    // Closes the gap that a removed word leaves before a separate mark: "well um , yes" is "well ,
    // yes" by now and becomes "well, yes".
    cleaned.replace(spaceBeforePunctuationPattern(), QStringLiteral("\\1"));
    return trimmedOfUnicodeWhiteSpace(cleaned);
}

QString RealtimeTranscriptRules::removeStandaloneRealtimeArtifacts(QStringView text)
{
    QList<QStringView> kept;
    for (const QStringView word : spaceSeparatedWords(text)) {
        // The whole piece is dropped together with its punctuation, so "um," leaves no comma
        // behind.
        if (!fillerTokens().contains(normalisedWord(word)))
            kept.append(word);
    }
    return joined(kept);
}

QString RealtimeTranscriptRules::collapseAdjacentDuplicateWords(QStringView text)
{
    const QList<QStringView> words = spaceSeparatedWords(text);
    if (words.size() < kLeastWordsForDuplicates)
        return text.toString();
    QList<QStringView> kept;
    QString lastKept;
    for (const QStringView word : words) {
        QString normalised = normalisedWord(word);
        // The first spelling is the one that stays: "The the, cat" gives "The cat". The test for
        // an empty list is needed because lastKept starts out empty, and a leading "-", which
        // normalises to nothing, would otherwise pass for a repetition.
        if (!kept.isEmpty() && normalised == lastKept)
            continue;
        kept.append(word);
        lastKept = std::move(normalised);
    }
    return joined(kept);
}

QString RealtimeTranscriptRules::collapseAdjacentDuplicatePhrases(QStringView text)
{
    const QList<QStringView> words = spaceSeparatedWords(text);
    // Two copies of the shortest phrase, three words each, need six words, so a shorter text
    // cannot hold a repetition.
    if (words.size() < kLeastWordsForPhrases)
        return text.toString();
    std::vector<QString> normalised;
    normalised.reserve(words.size());
    for (const QStringView word : words)
        normalised.push_back(normalisedWord(word));
    // The words still in the text, by their place in `words`.
    std::vector<qsizetype> kept(words.size());
    for (qsizetype index = 0; index < words.size(); ++index)
        kept[index] = index;
    // Compares through `kept`, so that words already removed are skipped. The caller makes sure
    // that second + length does not pass the end of `kept`.
    const auto samePhrase = [&](qsizetype first, qsizetype second, qsizetype length) {
        for (qsizetype offset = 0; offset < length; ++offset) {
            if (normalised[kept[first + offset]] != normalised[kept[second + offset]])
                return false;
        }
        return true;
    };
    qsizetype at = 0;
    // The words left only shrink as the position moves on: once fewer than 6 are left, none follows.
    while (qsizetype(kept.size()) - at >= kLeastWordsForPhrases) {
        const qsizetype left = qsizetype(kept.size()) - at;
        // Both copies have to fit in what is left: with 10 words left the longest phrase is 5, and
        // from 48 words on it is 24.
        const qsizetype longest = left > 2 * kLongestPhrase - 1 ? kLongestPhrase : left / 2;
        bool repeated = false;
        // Goes from long to short, so that a long repetition is removed whole before a shorter one
        // inside it is tried.
        for (qsizetype length = longest; length >= kShortestPhrase && !repeated; --length) {
            if (samePhrase(at, at + length, length)) {
                // Removes the second copy and keeps the position, so that a third copy is found in
                // the next round. "go to bed go to bed go to bed" has 9 words; length 4 fails,
                // length 3 matches and leaves 6, the next round leaves 3, and the loop ends.
                kept.erase(kept.begin() + at + length, kept.begin() + at + 2 * length);
                repeated = true;
            }
        }
        if (!repeated)
            ++at;
    }
    QList<QStringView> remaining;
    remaining.reserve(qsizetype(kept.size()));
    for (const qsizetype index : kept)
        remaining.append(words[index]);
    return joined(remaining);
}

QStringList RealtimeTranscriptRules::canonicalTranscriptWords(QStringView text)
{
    QStringList words;
    for (const QStringView word : whiteSpaceSeparatedWords(text)) {
        QString normalised = normalisedWord(word);
        // Drops pieces that were punctuation alone, so "yes - no" and "yes no" give the same list.
        if (!normalised.isEmpty())
            words.append(std::move(normalised));
    }
    return words;
}

// Leaves out just the two Korean fillers, alone or, for the first, glued to a word with Latin
// letters. Others, such as "um", stay in the list, so a clean-up that removed one shows up as a
// difference in isSafeRealtimeFastPathText.
QStringList RealtimeTranscriptRules::canonicalTranscriptWordsPreservingSpeechTokens(QStringView text)
{
    QStringList words;
    for (const QStringView piece : whiteSpaceSeparatedWords(text)) {
        QString word = normalisedWord(piece);
        if (word == kGluedFiller || word == kHumFiller)
            continue;
        // A Latin letter before the syllable marks it as glued: "ok어" gives "ok", while a purely
        // Korean word that ends in it keeps it.
        if (word.endsWith(kGluedFiller) && latinLetterCount(QStringView(word).chopped(kGluedFiller.size())) > 0)
            word.chop(kGluedFiller.size());
        if (!word.isEmpty())
            words.append(std::move(word));
    }
    return words;
}

qsizetype RealtimeTranscriptRules::cjkLetterCount(QStringView text)
{
    return countScalars(text, isCJKLetter);
}

qsizetype RealtimeTranscriptRules::latinLetterCount(QStringView text)
{
    return countScalars(text, isLatinLetter);
}

QString RealtimeTranscriptRules::languageClass(QStringView language)
{
    const QString lowered = simpleLowerCase(trimmedOfUnicodeWhiteSpace(language));
    // A missing language counts as English and so falls under the stricter rules of the safety
    // check; "auto" does not.
    if (lowered.isEmpty())
        return kEnglish;
    if (lowered == QLatin1String("auto"))
        return QString();
    return lowered;
}

quint64 RealtimeTranscriptRules::realtimeSettleBudgetMilliseconds(qint64 pcmByteCount)
{
    // Counts whole seconds, rounded down. A negative size is taken as zero, which also keeps the
    // conversion to an unsigned type from giving a huge number.
    const quint64 seconds = quint64(std::max<qint64>(pcmByteCount, 0) / kBytesPerSecond);
    // Ten seconds of audio, 480000 bytes, give 1500 + 25 * 10 = 1750 ms. From 140 seconds on the
    // addition stays at 3500, and the budget at 5000 ms.
    return kSettleBudgetBase + std::min(kSettleBudgetStep * seconds, kSettleBudgetCap - kSettleBudgetBase);
}

bool RealtimeTranscriptRules::shouldFallbackFromPartialRealtime(QStringView text, qint64 pcmByteCount)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(text);
    // Less than one second of audio may well hold a short text. An empty text also gives false, so
    // callers have to check for that themselves, as safeCleanedText does.
    if (pcmByteCount < kBytesPerSecond || trimmed.isEmpty())
        return false;
    if (graphemeCount(trimmed) <= kShortTextCharacters)
        return true;
    // Text of 12 characters or more still needs three words: "Congratulations everybody" falls
    // back.
    return whiteSpaceSeparatedWords(trimmed).size() < kLeastWords;
}

// Accepts a cleaned text that equals the raw one apart from white space and composition. One that
// differs must still have the same words and no CJK letters, and for English the CJK letters of
// the raw text must also be few beside the Latin ones.
bool RealtimeTranscriptRules::isSafeRealtimeFastPathText(QStringView rawText, QStringView cleanedText,
                                                         QStringView language)
{
    if (trimmedOfUnicodeWhiteSpace(cleanedText).isEmpty())
        return false;
    const bool english = languageClass(language) == kEnglish;
    const QString raw = normalise(rawText);
    const QString cleaned = normalise(cleanedText);
    if (cleaned.isEmpty())
        return false;
    // Comes before the comparison with the raw text, so an English transcript that still has a CJK
    // letter is refused even when the clean-up changed nothing.
    if (english && cjkLetterCount(cleaned) > 0)
        return false;
    if (comparable(raw) == comparable(cleaned))
        return true;
    // English texts with such letters were refused above, so this concerns the other languages:
    // their CJK text passes unchanged but not repaired.
    if (cjkLetterCount(cleaned) > 0)
        return false;
    const QStringList cleanedWords = canonicalTranscriptWords(cleaned);
    if (cleanedWords.isEmpty())
        return false;
    // For English, "so어 yes" and "so yes" both give "so", "yes" and match. Other languages compare
    // all words, so there the loss of the glued syllable is a difference.
    const QStringList rawWords = english ? canonicalTranscriptWordsPreservingSpeechTokens(raw) : canonicalTranscriptWords(raw);
    if (cleanedWords != rawWords)
        return false;
    if (!english)
        return true;
    // Counted in the raw text: the cleaned one has none by now, so these are the letters the
    // clean-up took out.
    const qsizetype foreign = cjkLetterCount(raw);
    if (foreign == 0)
        return true;
    const qsizetype latin = latinLetterCount(cleaned);
    if (latin < kLatinToArtifactRatio * foreign)
        return false;
    // With 14 Latin letters, 7 CJK letters pass the ratio above (14 >= 2 * 7) but not the limit of
    // 6. From 18 letters on a third is allowed, and 18 / 3 = 6 carries on where the fixed limit
    // ends.
    if (latin <= kSmallTextLatinLetters)
        return foreign <= kSmallTextArtifactLimit;
    return foreign <= latin / 3;
}

bool RealtimeTranscriptRules::wasRealtimeTranscriptRepaired(QStringView rawText, QStringView cleanedText)
{
    // Compares the normalised forms, so a change in spacing alone does not count as a repair.
    return comparable(normalise(rawText)) != comparable(normalise(cleanedText));
}

// Cleans only: neither the safety of the change nor the length of the text is checked here.
std::optional<QString> RealtimeTranscriptRules::normalizedRealtimeTranscript(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString cleaned = clean(*text);
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

std::optional<QString> RealtimeTranscriptRules::settledRealtimeFastPathTranscript(const RealtimeFinishResult &finishResult,
                                                                                  qint64 pcmByteCount,
                                                                                  QStringView language)
{
    // Without settlement some commits may have no text yet, so the text is refused however
    // complete it looks.
    if (!finishResult.settled)
        return std::nullopt;
    return fastPathText(finishResult.text, pcmByteCount, language);
}

std::optional<QString> RealtimeTranscriptRules::settledRealtimeFallbackTranscript(const RealtimeFinishResult &finishResult,
                                                                                  qint64 pcmByteCount,
                                                                                  QStringView language)
{
    // The fallback passes the same checks as the fast path, the one against the audio length
    // included.
    return settledRealtimeFastPathTranscript(finishResult, pcmByteCount, language);
}

std::optional<QString> RealtimeTranscriptRules::realtimeFastPathTranscript(const std::optional<QString> &realtimeText,
                                                                           qint64 pcmByteCount, QStringView language)
{
    if (!realtimeText)
        return std::nullopt;
    return fastPathText(*realtimeText, pcmByteCount, language);
}

bool RealtimeTranscriptRules::shouldUseRealtimeFastPath(const std::optional<QString> &realtimeText,
                                                        qint64 pcmByteCount, QStringView language)
{
    // Runs the whole clean-up for its answer; a caller that needs the text as well can call
    // realtimeFastPathTranscript alone.
    return realtimeFastPathTranscript(realtimeText, pcmByteCount, language).has_value();
}

std::optional<QString> RealtimeTranscriptRules::safeRealtimeFallbackTranscript(const std::optional<QString> &realtimeText,
                                                                               QStringView language)
{
    if (!realtimeText)
        return std::nullopt;
    // Unlike the fast path, this does not weigh the text against the audio length, so a short
    // "Yes." is accepted.
    return safeCleanedText(*realtimeText, language);
}

RealtimeTranscriptRules::FinalTranscript RealtimeTranscriptRules::resolveFinalTranscript(
    const std::optional<QString> &cliText, const std::optional<QString> &cliError,
    const std::optional<QString> &realtimeText)
{
    // Blank text counts as missing, but a chosen text is returned as received, without trimming.
    // The error is looked at only when both texts are blank, so a usable realtime text hides it.
    if (!isBlank(cliText))
        return { .text = cliText };
    if (!isBlank(realtimeText))
        return { .text = realtimeText };
    // The default message stands in for an absent error only; one that is present but empty is
    // passed on as it is.
    return { .failureStatus = cliError.value_or(QStringLiteral("Empty transcription")) };
}
