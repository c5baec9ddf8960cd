// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRecognizerLanguage.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <QRegularExpression>
#include <QSet>

namespace {

// whisper.cpp's language table, code and English name of each.
const QSet<QString> &knownLanguages()
{
    // Built on the first call and shared by reference from then on; C++ makes the initialization
    // of a local static thread-safe.
    static const QSet<QString> known = [] {
        const char *const table[][2] = {
            {"en", "english"},     {"zh", "chinese"},    {"de", "german"},        {"es", "spanish"},
            {"ru", "russian"},     {"ko", "korean"},     {"fr", "french"},        {"ja", "japanese"},
            {"pt", "portuguese"},  {"tr", "turkish"},    {"pl", "polish"},        {"ca", "catalan"},
            {"nl", "dutch"},       {"ar", "arabic"},     {"sv", "swedish"},       {"it", "italian"},
            {"id", "indonesian"},  {"hi", "hindi"},      {"fi", "finnish"},       {"vi", "vietnamese"},
            {"he", "hebrew"},      {"uk", "ukrainian"},  {"el", "greek"},         {"ms", "malay"},
            {"cs", "czech"},       {"ro", "romanian"},   {"da", "danish"},        {"hu", "hungarian"},
            {"ta", "tamil"},       {"no", "norwegian"},  {"th", "thai"},          {"ur", "urdu"},
            {"hr", "croatian"},    {"bg", "bulgarian"},  {"lt", "lithuanian"},    {"la", "latin"},
            {"mi", "maori"},       {"ml", "malayalam"},  {"cy", "welsh"},         {"sk", "slovak"},
            {"te", "telugu"},      {"fa", "persian"},    {"lv", "latvian"},       {"bn", "bengali"},
            {"sr", "serbian"},     {"az", "azerbaijani"}, {"sl", "slovenian"},    {"kn", "kannada"},
            {"et", "estonian"},    {"mk", "macedonian"}, {"br", "breton"},        {"eu", "basque"},
            {"is", "icelandic"},   {"hy", "armenian"},   {"ne", "nepali"},        {"mn", "mongolian"},
            {"bs", "bosnian"},     {"kk", "kazakh"},     {"sq", "albanian"},      {"sw", "swahili"},
            {"gl", "galician"},    {"mr", "marathi"},    {"pa", "punjabi"},       {"si", "sinhala"},
            {"km", "khmer"},       {"sn", "shona"},      {"yo", "yoruba"},        {"so", "somali"},
            {"af", "afrikaans"},   {"oc", "occitan"},    {"ka", "georgian"},      {"be", "belarusian"},
            {"tg", "tajik"},       {"sd", "sindhi"},     {"gu", "gujarati"},      {"am", "amharic"},
            {"yi", "yiddish"},     {"lo", "lao"},        {"uz", "uzbek"},         {"fo", "faroese"},
            {"ht", "haitian creole"}, {"ps", "pashto"},  {"tk", "turkmen"},       {"nn", "nynorsk"},
            {"mt", "maltese"},     {"sa", "sanskrit"},   {"lb", "luxembourgish"}, {"my", "myanmar"},
            {"bo", "tibetan"},     {"tl", "tagalog"},    {"mg", "malagasy"},      {"as", "assamese"},
            {"tt", "tatar"},       {"haw", "hawaiian"},  {"ln", "lingala"},       {"ha", "hausa"},
            {"ba", "bashkir"},     {"jw", "javanese"},   {"su", "sundanese"},     {"yue", "cantonese"},
        };
        QSet<QString> names;
        // Codes and names share one set, so a lookup need not know which of the two it was given.
        // The entries are all lower case and QSet compares exactly, so a text must be lower-cased
        // before it is looked up.
        for (const auto &[code, name] : table)
            names << QString::fromLatin1(code) << QString::fromLatin1(name);
        return names;
    }();
    return known;
}

} // namespace

namespace local_recognizer_language {

QString argument(const QString &language)
{
    // Trimming comes before the empty test, so a text of nothing but white space also becomes
    // "auto".
    const QString trimmed = trimmedOfUnicodeWhiteSpace(language);
    if (trimmed.isEmpty())
        return QStringLiteral("auto");
    static const QRegularExpression subtagEnd(QStringLiteral("[-_]"));
    // The first separator ends the primary subtag: in "zh-Hant-TW" it is at 2, which leaves "zh".
    // Without a separator the result is -1.
    const qsizetype end = trimmed.indexOf(subtagEnd);
    // A separator at position 0, as in "-en", would leave an empty language, so such a text is
    // passed on whole and isKnown() then finds no entry for it.
    if (end > 0)
        return trimmed.left(end).toLower();
    // Letter case is kept here, so "German" stays "German"; isKnown() lower-cases its own copy for
    // the lookup.
    return trimmed;
}

// Judges what argument() makes of the text, not the text itself: "pt_BR" is known through "pt",
// and an empty language through "auto".
bool isKnown(const QString &language)
{
    // whisper-cli lower-cases the language it is given before it looks it up.
    const QString told = argument(language).toLower();
    // "auto" is no entry of the table, so it needs a test of its own.
    return told == QLatin1String("auto") || knownLanguages().contains(told);
}

} // namespace local_recognizer_language
