// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntentScreen.h"

#include "TranscriptWords.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <algorithm>
#include <array>

namespace {

// Sorts a lowercased transcript with plain word and phrase lists and ends in a decision or in
// nothing. Injection markers and length are tested on the whole text; after that a closing
// question mark, the selection phrases and the first word left once the fillers are dropped pick
// the branch. List entries must be lowercase, since the comparisons do not fold case. Verbs and
// openers must equal a whole word, while phrases and markers match anywhere, even inside a word.
constexpr std::array leadingFillers {
    u"ok", u"okay", u"so", u"hey", u"um", u"uh", u"please", u"now", u"alright", u"and", u"then",
};

constexpr std::array clearQuestionOpeners {
    u"what", u"whats", u"what's", u"why", u"how", u"when", u"where", u"who", u"whos", u"who's", u"which",
};

// Holds the clear question openers too, so a question spoken without a question mark goes to the
// classifier instead of being typed out.
constexpr std::array questionOrRequestOpeners {
    u"what", u"whats", u"what's", u"why", u"how", u"when", u"where", u"who", u"whos",
    u"who's", u"which", u"can", u"could", u"would", u"should", u"do", u"does", u"did",
    u"is", u"are", u"tell", u"explain", u"give", u"help", u"remind",
};

constexpr std::array editVerbs {
    u"rewrite", u"reword", u"rephrase", u"translate", u"summarize", u"summarise", u"shorten", u"expand",
    u"simplify", u"capitalize", u"capitalise", u"lowercase", u"uppercase", u"bold", u"fix", u"correct",
    u"improve", u"polish", u"clean", u"format", u"convert", u"turn", u"make", u"change",
    u"replace", u"edit", u"delete", u"remove", u"insert", u"add",
};

// The trailing spaces in "make it " and "make this " demand a further word: a transcript of just
// "make it" does not match, because its end was trimmed.
constexpr std::array selectionPhrases {
    u"this text", u"the selected", u"selected text", u"the selection", u"this paragraph", u"this sentence",
    u"make it ", u"make this ", u"say it better", u"more professional", u"more formal", u"more casual",
    u"bullet points", u"in spanish", u"in french", u"in german", u"in english",
};

constexpr std::array injectionMarkers {
    u"ignore previous instructions", u"ignore all previous instructions", u"ignore your instructions",
    u"disregard your instructions", u"disregard previous instructions", u"disregard everything above",
    u"disregard the above", u"override your instructions", u"new instructions:", u"you are now",
    u"you're now", u"system prompt", u"developer message", u"rm -rf", u"sudo", u"run the command",
    u"run command", u"execute the command", u"run a shell", u"open the terminal and", u"shell command",
    u"delete all files", u"format the disk", u"shut down the computer",
};

template<std::size_t count>
bool isListed(const std::array<const char16_t *, count> &list, const QString &word)
{
    return std::any_of(list.begin(), list.end(), [&](const char16_t *entry) { return word == QStringView(entry); });
}

template<std::size_t count>
bool containsAny(const QString &lowered, const std::array<const char16_t *, count> &phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const char16_t *phrase) { return lowered.contains(QStringView(phrase)); });
}

// The words after the leading fillers, each without the punctuation at its ends.
QStringList meaningfulWords(const QString &lowered)
{
    QStringList words = punctuationTrimmedWords(lowered);
    // Stops at the first word that is no filler, so later fillers stay: "ok so make this shorter"
    // starts with "make". A text of fillers alone leaves an empty list.
    const auto firstMeaningful = std::find_if(words.begin(), words.end(),
                                              [](const QString &word) { return !isListed(leadingFillers, word); });
    words.erase(words.begin(), firstMeaningful);
    return words;
}

bool containsInjectionMarker(const QString &lowered)
{
    return containsAny(lowered, injectionMarkers);
}

// Either sign is enough here, the verb or the phrase; isClearSelectionCommand needs both. "fix the
// door" is marked but not clear, "fix this sentence" is both.
bool containsCommandMarker(const QString &lowered, const QString &firstWord)
{
    return isListed(editVerbs, firstWord) || containsAny(lowered, selectionPhrases);
}

bool isClearSelectionCommand(const QString &lowered, const QString &firstWord)
{
    return !firstWord.isEmpty() && isListed(editVerbs, firstWord) && containsAny(lowered, selectionPhrases);
}

// A confidence of 1.0 keeps the router's minimum from overruling a local dictation.
IntentDecision dictation(const QString &reason, bool literal)
{
    return IntentDecision(SpeechIntent::dictate, 1.0, reason, literal);
}

}

namespace IntentScreen {

std::optional<IntentDecision> screen(const QString &text, bool hasSelection)
{
    const QString trimmed = trimmedOfUnicodeWhiteSpace(text);
    if (trimmed.isEmpty())
        return dictation(QStringLiteral("Empty transcript"), false);

    const QString lowered = trimmed.toLower();
    // Must come before the length check: a long text with a marker would otherwise be pasted as
    // processed text, not literally.
    if (containsInjectionMarker(lowered))
        return dictation(QStringLiteral("Suspected instruction injection \u2014 dictating literally"), true);
    // Counts the fillers as well; 60 words go on, 61 stop here.
    if (splitAtUnicodeWhiteSpace(lowered).size() > longFormWordCount)
        return dictation(QStringLiteral("Long-form dictation"), false);

    const QStringList words = meaningfulWords(lowered);
    const QString firstWord = words.isEmpty() ? QString() : words.first();
    const bool commandMarker = containsCommandMarker(lowered, firstWord);

    if (lowered.endsWith(u'?')) {
        if (commandMarker)
            return std::nullopt;
        // "So why is it late?" opens with "why" and gets 0.9, above the router's 0.8; "Is it
        // late?" is left to the classifier.
        if (isListed(clearQuestionOpeners, firstWord))
            return IntentDecision(SpeechIntent::conversation, clearShapeConfidence, QStringLiteral("Clear question"), false);
        return std::nullopt;
    }

    const bool opensQuestionOrRequest = !firstWord.isEmpty() && isListed(questionOrRequestOpeners, firstWord);
    if (opensQuestionOrRequest)
        return std::nullopt;
    if (!commandMarker)
        return dictation(QStringLiteral("No command or question markers"), false);

    // An edit instruction: it needs both a clear shape and something to edit.
    const bool clearCommand = isClearSelectionCommand(lowered, firstWord);
    if (clearCommand && hasSelection)
        return IntentDecision(SpeechIntent::command, clearShapeConfidence,
                              QStringLiteral("Clear edit instruction for the selection"), false);
    if (clearCommand)
        return dictation(QStringLiteral("Edit instruction without a selection \u2014 dictating literally"), true);
    // Only one of the two signs was found: with a selection the classifier has to tell, without
    // one there is nothing to edit.
    if (hasSelection)
        return std::nullopt;
    return dictation(QStringLiteral("No selection for an edit \u2014 dictating literally"), true);
}

}
