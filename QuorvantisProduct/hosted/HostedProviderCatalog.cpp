// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedProviderCatalog.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonArray>

namespace {

// Translates the catalog between JSON and its structs and picks providers, models and labels from
// it. fromJson and toJson descend through paired read and write helpers, one pair for each kind of
// nested object, which share these keys, so changing a key changes both directions. Reading checks
// presence and type only; the rules on values belong to `validated`. That call also sets the
// capability flags, so savedAudioSelection throws on a catalog that comes straight from fromJson.
const QString kDefaultProvider = QStringLiteral("defaultProvider");
const QString kProviders = QStringLiteral("providers");
const QString kSavedAudio = QStringLiteral("savedAudio");
const QString kSupportsSelection = QStringLiteral("supportsSelection");
const QString kSupportsSavedAudio = QStringLiteral("supportsSavedAudio");
const QString kSupportsRetranscription = QStringLiteral("supportsRetranscription");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kReady = QStringLiteral("ready");
const QString kExecution = QStringLiteral("execution");
const QString kCancellation = QStringLiteral("cancellation");
const QString kRequiresAccount = QStringLiteral("requiresAccount");
const QString kModels = QStringLiteral("models");
const QString kDefaultModel = QStringLiteral("defaultModel");
const QString kModelDetails = QStringLiteral("modelDetails");
const QString kTranscriptionMode = QStringLiteral("transcriptionMode");
const QString kFormats = QStringLiteral("formats");
const QString kInterim = QStringLiteral("interim");
const QString kLanguageSelection = QStringLiteral("languageSelection");
const QString kTask = QStringLiteral("task");
const QString kEncoding = QStringLiteral("encoding");
const QString kSampleRateHz = QStringLiteral("sampleRateHz");
const QString kChannels = QStringLiteral("channels");
const QString kFinishTimeoutMs = QStringLiteral("finishTimeoutMs");

using Catalog = HostedProviderCatalog;

// Element appears only in the result, so callers have to name it, while Read is deduced. The
// array's order is kept, which matters because recommendedProvider and recommendedModel fall back
// to the first element. An exception from `read` ends the whole list; no element is skipped.
template<typename Element, typename Read>
QList<Element> readList(const QJsonArray &array, const QString &key, Read read)
{
    QList<Element> elements;
    for (const QJsonObject &object : json::requireObjectElements(array, key))
        elements.append(read(object));
    return elements;
}

// The counterpart of readList; an empty list is written as an empty array.
template<typename Element, typename Write>
QJsonArray writeList(const QList<Element> &elements, Write write)
{
    QJsonArray array;
    for (const Element &element : elements)
        array.append(write(element));
    return array;
}

// A model that lacks one of these members fails the whole catalog, even though a live provider may
// leave out its model details altogether.
Catalog::Model readModel(const QJsonObject &object)
{
    return Catalog::Model {
        .id = json::requireString(object, kId),
        .name = json::requireString(object, kName),
        .task = json::requireString(object, kTask),
    };
}

QJsonObject writeModel(const Catalog::Model &model)
{
    return QJsonObject { { kId, model.id }, { kName, model.name }, { kTask, model.task } };
}

Catalog::Format readFormat(const QJsonObject &object)
{
    return Catalog::Format {
        .encoding = json::requireString(object, kEncoding),
        .sampleRateHz = json::requireInteger(object, kSampleRateHz),
        .channels = json::requireInteger(object, kChannels),
    };
}

QJsonObject writeFormat(const Catalog::Format &format)
{
    // JSON numbers are written as doubles, which hold integers exactly up to 2^53, so a rate of
    // 16000 comes back as 16000.
    return QJsonObject {
        { kEncoding, format.encoding },
        { kSampleRateHz, double(format.sampleRateHz) },
        { kChannels, double(format.channels) },
    };
}

// Shared by live and saved-audio providers, both of which must have the array.
QStringList readModels(const QJsonObject &object)
{
    return json::requireStringElements(json::requireArray(object, kModels), kModels);
}

// Name, default model, model details and transcription mode may be absent here; every other member
// is required.
Catalog::Provider readProvider(const QJsonObject &object)
{
    Catalog::Provider provider {
        .id = json::requireString(object, kId),
        .name = json::optionalString(object, kName),
        .ready = json::requireBool(object, kReady),
        .execution = json::requireString(object, kExecution),
        .cancellation = json::requireBool(object, kCancellation),
        .requiresAccount = json::requireBool(object, kRequiresAccount),
        .models = readModels(object),
        .defaultModel = json::optionalString(object, kDefaultModel),
        .modelDetails = std::nullopt,
        .transcriptionMode = json::optionalString(object, kTranscriptionMode),
        .formats = readList<Catalog::Format>(json::requireArray(object, kFormats), kFormats, readFormat),
        .interim = json::requireBool(object, kInterim),
        .languageSelection = json::requireBool(object, kLanguageSelection),
    };
    // An absent array leaves the details unset, while an empty one gives a list that is set but
    // empty. writeProvider keeps that difference.
    if (const std::optional<QJsonArray> details = json::optionalArray(object, kModelDetails))
        provider.modelDetails = readList<Catalog::Model>(*details, kModelDetails, readModel);
    return provider;
}

QJsonObject writeProvider(const Catalog::Provider &provider)
{
    QJsonObject object {
        { kId, provider.id },
        { kReady, provider.ready },
        { kExecution, provider.execution },
        { kCancellation, provider.cancellation },
        { kRequiresAccount, provider.requiresAccount },
        { kModels, QJsonArray::fromStringList(provider.models) },
        { kFormats, writeList(provider.formats, writeFormat) },
        { kInterim, provider.interim },
        { kLanguageSelection, provider.languageSelection },
    };
    // The optional members are added one by one, so that an unset one leaves no key behind instead
    // of an empty value.
    if (provider.name)
        object.insert(kName, *provider.name);
    if (provider.defaultModel)
        object.insert(kDefaultModel, *provider.defaultModel);
    if (provider.modelDetails)
        object.insert(kModelDetails, writeList(*provider.modelDetails, writeModel));
    if (provider.transcriptionMode)
        object.insert(kTranscriptionMode, *provider.transcriptionMode);
    return object;
}

// Stricter than readProvider: name, default model, model details and transcription mode are
// required, so savedAudioSelection can use the default model without a fallback.
Catalog::SavedAudio::Provider readSavedAudioProvider(const QJsonObject &object)
{
    return Catalog::SavedAudio::Provider {
        .id = json::requireString(object, kId),
        .name = json::requireString(object, kName),
        .ready = json::requireBool(object, kReady),
        .models = readModels(object),
        .defaultModel = json::requireString(object, kDefaultModel),
        .modelDetails = readList<Catalog::Model>(json::requireArray(object, kModelDetails), kModelDetails, readModel),
        .transcriptionMode = json::requireString(object, kTranscriptionMode),
    };
}

QJsonObject writeSavedAudioProvider(const Catalog::SavedAudio::Provider &provider)
{
    // No member is optional here, so the object is written in one go, unlike in writeProvider.
    return QJsonObject {
        { kId, provider.id },
        { kName, provider.name },
        { kReady, provider.ready },
        { kModels, QJsonArray::fromStringList(provider.models) },
        { kDefaultModel, provider.defaultModel },
        { kModelDetails, writeList(provider.modelDetails, writeModel) },
        { kTranscriptionMode, provider.transcriptionMode },
    };
}

// The default provider is taken as it stands; whether the list holds it shows only when
// savedAudioSelection searches for it.
Catalog::SavedAudio readSavedAudio(const QJsonObject &object)
{
    return Catalog::SavedAudio {
        .defaultProvider = json::requireString(object, kDefaultProvider),
        .finishTimeoutMs = json::requireInteger(object, kFinishTimeoutMs),
        .providers = readList<Catalog::SavedAudio::Provider>(json::requireArray(object, kProviders), kProviders,
            readSavedAudioProvider),
    };
}

QJsonObject writeSavedAudio(const Catalog::SavedAudio &savedAudio)
{
    return QJsonObject {
        { kDefaultProvider, savedAudio.defaultProvider },
        { kFinishTimeoutMs, double(savedAudio.finishTimeoutMs) },
        { kProviders, writeList(savedAudio.providers, writeSavedAudioProvider) },
    };
}

}

HostedProviderCatalog HostedProviderCatalog::fromJson(const QJsonObject &object)
{
    HostedProviderCatalog catalog {
        .defaultProvider = json::optionalString(object, kDefaultProvider),
        .providers = readList<Provider>(json::requireArray(object, kProviders), kProviders, readProvider),
    };
    // The section may be absent, but a malformed one throws and takes the live providers down with
    // it.
    if (const std::optional<QJsonObject> savedAudio = json::optionalObject(object, kSavedAudio))
        catalog.savedAudio = readSavedAudio(*savedAudio);
    return catalog;
}

// Writing and reading back is not a full round trip: the three flags are written, but fromJson
// leaves them false.
QJsonObject HostedProviderCatalog::toJson() const
{
    QJsonObject object {
        { kProviders, writeList(providers, writeProvider) },
        { kSupportsSelection, supportsSelection },
        { kSupportsSavedAudio, supportsSavedAudio },
        { kSupportsRetranscription, supportsRetranscription },
    };
    if (defaultProvider)
        object.insert(kDefaultProvider, *defaultProvider);
    if (savedAudio)
        object.insert(kSavedAudio, writeSavedAudio(*savedAudio));
    return object;
}

// A default that names no listed provider falls through to the first: with providers a and b,
// default b gives b and default x gives a. Readiness plays no part, so the result may be a
// provider that is not ready.
std::optional<HostedProviderCatalog::Provider> HostedProviderCatalog::recommendedProvider() const
{
    if (providers.isEmpty())
        return std::nullopt;
    if (defaultProvider) {
        for (const Provider &provider : providers) {
            if (provider.id == *defaultProvider)
                return provider;
        }
    }
    return providers.first();
}

HostedProviderCatalog::SavedAudioSelection HostedProviderCatalog::savedAudioSelection(
    const std::optional<QString> &preferredProvider, TranscriptionRetryIntent intent) const
{
    // Recovering needs only the saved-audio flag and the section; retranscribing needs its own
    // flag as well.
    if (!supportsSavedAudio || (intent == TranscriptionRetryIntent::retranscribe && !supportsRetranscription)
        || !savedAudio)
        throw ProductError(QStringLiteral("This hosted service does not support saved-file transcription yet."));

    // The section's default stands in only when no preference is given. A preferred provider that
    // is missing from the list ends in the error below and is not replaced by the default.
    const QString wanted = preferredProvider.value_or(savedAudio->defaultProvider);
    for (const SavedAudio::Provider &provider : savedAudio->providers) {
        if (provider.id != wanted)
            continue;
        // Leaves the loop for the same error as a provider that was not found; no other provider
        // is tried.
        if (!provider.ready)
            break;
        // The timeout belongs to the section, so it is the same whichever provider is chosen.
        return SavedAudioSelection {
            .selection = HostedTranscriptionSelection { .provider = provider.id, .model = provider.defaultModel },
            .finishTimeoutMs = savedAudio->finishTimeoutMs,
        };
    }
    throw ProductError(QStringLiteral(
        "The selected provider cannot transcribe saved audio. Choose Recommended in Transcription settings or use Local mode."));
}

QString HostedProviderCatalog::Provider::displayName() const
{
    return name.value_or(id);
}

// The default model is returned without a look at `models`, so it need not be listed there.
std::optional<QString> HostedProviderCatalog::Provider::recommendedModel() const
{
    if (defaultModel)
        return defaultModel;
    if (models.isEmpty())
        return std::nullopt;
    return models.first();
}

// The parameter hides the provider's own `id`: the fallback returns the model's ID, so an unknown
// "m1" is shown as "m1".
QString HostedProviderCatalog::Provider::modelName(const QString &id) const
{
    if (modelDetails) {
        for (const Model &model : *modelDetails) {
            if (model.id == id)
                return model.name;
        }
    }
    return id;
}

// The first match wins, so the order sets the priority: being unavailable hides everything else,
// and a segmented provider gets the segment line even if it also has interim text.
QString HostedProviderCatalog::Provider::detail() const
{
    if (!ready)
        return QStringLiteral("Currently unavailable. Choose another provider or use free local recording.");
    // An unset mode compares unequal to the string and goes on to the interim check.
    if (transcriptionMode == QStringLiteral("segmented"))
        return QStringLiteral("Transcribes in short audio segments.");
    if (interim)
        return QStringLiteral("Live transcript while you record.");
    return QStringLiteral("Your transcript appears when recording finishes.");
}
