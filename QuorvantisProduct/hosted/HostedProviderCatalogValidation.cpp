// SPDX-License-Identifier: GPL-3.0-or-later
// The rules every catalog passes before anything uses it.
#include "HostedProviderCatalog.h"

#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QSet>

#include <algorithm>

namespace {

using HostedProviderCatalogValidationCatalog = HostedProviderCatalog;

// Checks a hosted catalog against fixed limits and its own cross-references, then returns a copy
// marked with what the connection supports. validated passes the catalog and the three support
// flags to validCatalog, which goes through the live providers, the default provider and the
// saved-audio section, stopping at the first broken rule. The flags take part in the checks: a
// supported feature makes otherwise optional data mandatory. The helpers answer with a bool, so
// the ProductError thrown carries the same message whichever rule failed.
constexpr qsizetype kMaximumProviders = 16;
constexpr qsizetype kMaximumModels = 64;
constexpr qsizetype kMaximumFormats = 16;
constexpr qsizetype kMaximumLabelLength = 120;
constexpr qint64 kRequiredSampleRateHz = 24'000;
constexpr qint64 kMaximumSampleRateHz = 192'000;
constexpr qint64 kMaximumFinishTimeoutMs = 600'000;

// Plain range checks, because QChar::isLetter would also accept letters of other scripts.
bool isLowerAsciiLetter(QChar c) { return c >= u'a' && c <= u'z'; }
bool isAsciiLetter(QChar c) { return isLowerAsciiLetter(c) || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Trimmed non-empty, at most 120 UTF-16 units as given, and no control or format character.
bool validLabel(const QString &label)
{
    if (trimmedOfUnicodeWhiteSpace(label).isEmpty() || label.size() > kMaximumLabelLength)
        return false;
    // Classified by code point, because a format character beyond the 16-bit range is stored as
    // two surrogates, and neither half has the format category.
    const QList<uint> codePoints = label.toUcs4();
    return std::none_of(codePoints.begin(), codePoints.end(), [](uint codePoint) {
        const QChar::Category category = QChar::category(char32_t(codePoint));
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
}

// True for a list of 1 to maximum items whose keys all differ; an empty list fails. With a maximum
// of 16, 16 distinct providers pass and 17 fail before any key is compared. Keys are compared
// case-sensitively.
template<typename Item, typename Id>
bool distinctCount(const QList<Item> &items, qsizetype maximum, Id id)
{
    if (items.isEmpty() || items.size() > maximum)
        return false;
    QSet<QString> seen;
    for (const Item &item : items) {
        const QString key = id(item);
        if (seen.contains(key))
            return false;
        seen.insert(key);
    }
    return true;
}

bool validProviderList(const auto &providers)
{
    return distinctCount(providers, kMaximumProviders, [](const auto &provider) { return provider.id; });
}

bool validModels(const QStringList &models)
{
    return distinctCount(models, kMaximumModels, [](const QString &model) { return model; })
        && std::all_of(models.begin(), models.end(), HostedProviderCatalogValidationCatalog::validModelID);
}

// Requires one detail for each model, in any order. This relies on validModels having already
// refused repeated models, so callers run that first.
bool validModelDetails(const QList<HostedProviderCatalogValidationCatalog::Model> &details, const QStringList &models)
{
    if (details.size() != models.size())
        return false;
    QSet<QString> ids;
    for (const HostedProviderCatalogValidationCatalog::Model &detail : details) {
        if (detail.task != QStringLiteral("transcription") || !validLabel(detail.name))
            return false;
        ids.insert(detail.id);
    }
    // Equal sizes alone would let a repeated detail through: for models a and b, details a and a
    // have the right count but give the set {a}, which differs from {a, b}.
    return ids == QSet<QString>(models.begin(), models.end());
}

bool validFormats(const QList<HostedProviderCatalogValidationCatalog::Format> &formats)
{
    if (formats.isEmpty() || formats.size() > kMaximumFormats)
        return false;
    bool hasRequiredRate = false;
    for (const HostedProviderCatalogValidationCatalog::Format &format : formats) {
        if (format.encoding != QStringLiteral("pcm_s16le") || format.sampleRateHz < 1
            || format.sampleRateHz > kMaximumSampleRateHz || format.channels != 1)
            return false;
        // Other rates may stand beside the required one: 16000 with 24000 passes, 16000 alone
        // fails. 24000 is also the recording rate that CaptureJournal.cpp asserts.
        hasRequiredRate = hasRequiredRate || format.sampleRateHz == kRequiredSampleRateHz;
    }
    return hasRequiredRate;
}

bool validProvider(const HostedProviderCatalogValidationCatalog::Provider &provider, bool supportsSelection)
{
    static const QStringList executions { QStringLiteral("hosted"), QStringLiteral("fixture"), QStringLiteral("local") };
    static const QStringList modes { QStringLiteral("realtime"), QStringLiteral("segmented") };

    if (!HostedProviderCatalogValidationCatalog::validProviderID(provider.id) || (provider.name && !validLabel(*provider.name))
        || !executions.contains(provider.execution) || !provider.cancellation || !validModels(provider.models)
        || !validFormats(provider.formats))
        return false;
    // Absent optional fields pass this check and the two below it; whether they may be absent is
    // decided at the end.
    if (provider.defaultModel && !provider.models.contains(*provider.defaultModel))
        return false;
    if (provider.transcriptionMode && !modes.contains(*provider.transcriptionMode))
        return false;
    if (provider.modelDetails && !validModelDetails(*provider.modelDetails, provider.models))
        return false;
    // A catalog that offers selection needs all four of these from every provider. Without
    // selection, a provider lacking a default model, for example, is still valid.
    return !supportsSelection
        || (provider.name && provider.defaultModel && provider.modelDetails && provider.transcriptionMode);
}

// Stricter than validProvider: name, default model, mode and details are required whatever the
// flags say. The mode must be "file", which the live provider check refuses.
bool validSavedAudioProvider(const HostedProviderCatalogValidationCatalog::SavedAudio::Provider &provider)
{
    return HostedProviderCatalogValidationCatalog::validProviderID(provider.id) && validLabel(provider.name) && validModels(provider.models)
        && provider.models.contains(provider.defaultModel) && provider.transcriptionMode == QStringLiteral("file")
        && validModelDetails(provider.modelDetails, provider.models);
}

bool validSavedAudio(const HostedProviderCatalogValidationCatalog::SavedAudio &savedAudio)
{
    // The timeout may run from 1 to 600000 ms inclusive, so zero and negative values fail.
    if (savedAudio.finishTimeoutMs < 1 || savedAudio.finishTimeoutMs > kMaximumFinishTimeoutMs
        || !validProviderList(savedAudio.providers))
        return false;
    const auto &providers = savedAudio.providers;
    const bool defaultListed = std::any_of(providers.begin(), providers.end(),
        [&savedAudio](const HostedProviderCatalogValidationCatalog::SavedAudio::Provider &provider) { return provider.id == savedAudio.defaultProvider; });
    return defaultListed && std::all_of(providers.begin(), providers.end(), validSavedAudioProvider);
}

bool validCatalog(const HostedProviderCatalogValidationCatalog &catalog, bool supportsSelection, bool supportsSavedAudio, bool supportsRetranscription)
{
    if (!validProviderList(catalog.providers))
        return false;
    for (const HostedProviderCatalogValidationCatalog::Provider &provider : catalog.providers) {
        if (!validProvider(provider, supportsSelection))
            return false;
    }
    // A default that is present must name a listed provider, even without selection. A missing
    // default is refused only when selection is supported.
    if (catalog.defaultProvider) {
        const auto &providers = catalog.providers;
        const bool listed = std::any_of(providers.begin(), providers.end(),
            [&catalog](const HostedProviderCatalogValidationCatalog::Provider &provider) { return provider.id == *catalog.defaultProvider; });
        if (!listed)
            return false;
    } else if (supportsSelection) {
        return false;
    }
    // Checked whenever it is present, even if supportsSavedAudio is false, so a malformed section
    // rejects the whole catalog.
    if (catalog.savedAudio && !validSavedAudio(*catalog.savedAudio))
        return false;
    if (supportsSavedAudio && !catalog.savedAudio)
        return false;
    // Retranscription depends on saved audio: the flag pair true and false is refused here, and
    // the check above has ensured that the section exists when saved audio is supported.
    return !supportsRetranscription || supportsSavedAudio;
}

}

HostedProviderCatalog HostedProviderCatalog::validated(bool supportsSelection, bool supportsSavedAudio,
    bool supportsRetranscription) const
{
    if (!validCatalog(*this, supportsSelection, supportsSavedAudio, supportsRetranscription))
        throw ProductError(invalidMessage());
    // The flags come from the arguments, replacing whatever this object held; the object itself is
    // unchanged.
    HostedProviderCatalog copy = *this;
    copy.supportsSelection = supportsSelection;
    copy.supportsSavedAudio = supportsSavedAudio;
    copy.supportsRetranscription = supportsRetranscription;
    return copy;
}

QString HostedProviderCatalog::invalidMessage()
{
    return QStringLiteral("The hosted transcription catalog is invalid. Try refreshing the available models.");
}

bool HostedProviderCatalog::validProviderID(const QString &id)
{
    // The empty test must come first, since front() and begin() + 1 need at least one character.
    // "a" and "a-1" pass; "1a", "A" and "a_b" fail.
    if (id.isEmpty() || id.size() > 64 || !isLowerAsciiLetter(id.front()))
        return false;
    return std::all_of(id.begin() + 1, id.end(),
        [](QChar c) { return isLowerAsciiLetter(c) || isAsciiDigit(c) || c == u'-'; });
}

bool HostedProviderCatalog::validModelID(const QString &id)
{
    static const QString punctuation = QStringLiteral("._:/@+-");
    // Unlike a provider id, this may start with a digit or a capital, but not with punctuation:
    // "org/model:1.2" passes and "/model" fails.
    if (id.isEmpty() || id.size() > 100 || !(isAsciiLetter(id.front()) || isAsciiDigit(id.front())))
        return false;
    return std::all_of(id.begin() + 1, id.end(),
        [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || punctuation.contains(c); });
}
