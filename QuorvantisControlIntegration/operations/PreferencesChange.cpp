// SPDX-License-Identifier: GPL-3.0-or-later
// "preferences.set": the parameters merged into the document the last change asked for, read back
// with the document's own rules and checked; the router applies it through the session.
#include "ControlOperations.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/router/ControlParameters.h>
#include <QuorvantisControlIntegration/router/ControlSessionState.h>

#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QJsonDocument>
#include <QRegularExpression>

namespace controlOperations {

namespace {

// Builds a complete preferences document from a partial set of parameters and leaves the session
// unchanged. Data passes from merged to decoded to check, and a failure in one step keeps the
// later ones from running. Both public entries take this path, so the refusing one reports a bad
// document before it tells the client to use the awaiting server.
const QString hostedProviderKey = QStringLiteral("hostedProvider");
const QString hostedModelKey = QStringLiteral("hostedModel");
constexpr qint64 minRetentionDays = 1;
constexpr qint64 maxRetentionDays = 3650;
constexpr qsizetype maxPathBytes = 4096;
constexpr qsizetype maxOllamaModelBytes = 256;

ControlFailure invalid(const char *message)
{
    return ControlFailure(ControlCode::invalidParameters, QString::fromUtf8(message));
}

// The current document with every parameter in place of its value; a new provider without a model
// of its own clears the model.
ControlValue::Object merged(const ProductPreferences &current, const ControlValue::Object &parameters)
{
    if (parameters.isEmpty())
        throw invalid("Provide at least one preference to update.");
    ControlValue::Object document = *ControlValue::encoded(current).object();
    const QList<QString> keys = document.keys();
    // The names a client may send are the keys of the encoded document itself. A preference that
    // encoding includes is accepted without a list to update here, and one it leaves out cannot be
    // set.
    controlParameters::keys(parameters, QSet<QString>(keys.begin(), keys.end()));
    // Kept from before the loop, which may overwrite the provider; a comparison against the
    // updated document would find no change.
    const ControlValue currentProvider = document.value(hostedProviderKey);
    for (auto parameter = parameters.begin(); parameter != parameters.end(); ++parameter) {
        // Null is a usable value only for the provider and the model, where it means none is
        // chosen; inRange lets both pass when unset.
        if (parameter->isNull() && parameter.key() != hostedProviderKey && parameter.key() != hostedModelKey)
            throw invalid("Preferences require an explicit value; null cannot grant audio storage consent.");
        document.insert(parameter.key(), *parameter);
    }
    // With provider A and model M stored, sending provider B alone leaves the model null, so M is
    // not carried over to B. Sending A again keeps M, and sending B with a model keeps the model
    // that was sent.
    if (parameters.contains(hostedProviderKey) && parameters.value(hostedProviderKey) != currentProvider
        && !parameters.contains(hostedModelKey))
        document.insert(hostedModelKey, ControlValue());
    return document;
}

// The merged document as written and read back by the document's own rules.
ProductPreferences decoded(const ControlValue::Object &document)
{
    // Any std::exception raised while converting or reading back becomes one invalidParameters
    // failure, so the client is not told which preference was at fault.
    try {
        const QByteArray text = QJsonDocument(ControlValue(document).toJson().toObject()).toJson(QJsonDocument::Compact);
        return ProductPreferences::fromJson(QJsonDocument::fromJson(text).object());
    } catch (const std::exception &) {
        throw invalid("A preference has an invalid type or value.");
    }
}

bool withinBytes(const QString &text, qsizetype limit)
{
    // Counts UTF-8 bytes, not UTF-16 units: 2,000 characters of three bytes each make 6,000 bytes
    // and exceed a limit of 4,096.
    return text.toUtf8().size() <= limit;
}

bool inRange(const ProductPreferences &preferences)
{
    // Anchoring makes the whole text match: one letter, then up to 31 letters, digits, underscores
    // or hyphens. "en-US" passes, while an empty language or one of 33 characters fails.
    static const QRegularExpression language(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_-]{0,31}")));
    return language.match(preferences.language).hasMatch()
        && (!preferences.hostedProvider || HostedProviderCatalog::validProviderID(*preferences.hostedProvider))
        && (!preferences.hostedModel || HostedProviderCatalog::validModelID(*preferences.hostedModel))
        && preferences.pasteRetentionDays >= minRetentionDays && preferences.pasteRetentionDays <= maxRetentionDays
        && withinBytes(preferences.localExecutablePath, maxPathBytes) && withinBytes(preferences.localModelPath, maxPathBytes)
        && withinBytes(preferences.ollamaModel, maxOllamaModelBytes);
}

bool isAbsoluteOrEmpty(const QString &path)
{
    // An empty path passes and "models/a" fails for want of the leading slash. A null character is
    // refused because C file functions would end the path there.
    return path.isEmpty() || (path.startsWith(u'/') && !path.contains(QChar(0)));
}

// The checks of a new document, in order; the API base's own error is passed on unchanged.
void check(const ProductPreferences &preferences)
{
    // The object is not used afterwards; constructing it is the check. Standing first, it reports
    // a bad API base before any other fault.
    const APIBase apiBase(preferences.apiBase);
    if (preferences.microphoneID != QStringLiteral("system"))
        throw invalid("Only the system default microphone is supported. Choose the input in your desktop's sound settings.");
    if (!inRange(preferences))
        throw invalid("Language, retention, or path preference is outside its supported range.");
    if (!isAbsoluteOrEmpty(preferences.localExecutablePath) || !isAbsoluteOrEmpty(preferences.localModelPath))
        throw invalid("Local executable and model paths must be absolute paths.");
}

}

ProductPreferences preferencesToSet(ProductSession &session, const ControlValue::Object &parameters)
{
    controlSessionState::requireIdle(session);
    // Starts from requestedPreferences and not from the preferences that getPreferences reports,
    // so this change does not revert values that an earlier request asked for.
    const ProductPreferences changed = decoded(merged(session.requestedPreferences(), parameters));
    check(changed);
    return changed;
}

ControlValue refuseUnawaitedPreferencesSet(ProductSession &session, const ControlValue::Object &parameters)
{
    static_cast<void>(preferencesToSet(session, parameters));
    throw ControlFailure(ControlCode::completionRequired,
                         QStringLiteral("Use the native control server to await the preferences change."));
}

}
