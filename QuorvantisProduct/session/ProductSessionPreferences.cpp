// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include "ErrorDescription.h"

#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisProduct/model/ProductError.h>

// A settings change takes effect whole or not at all: it is applied only while nothing is in
// flight, checked before anything is written, saved before it is published, and a change of
// hosted context (API base or mode) first makes sure nothing unsaved would be stranded.

namespace {
const auto notIdle = QStringLiteral(
    "Finish recording, retry transcription or the account change before applying new preferences.");
const auto invalidHostedChoice = QStringLiteral("Choose a valid hosted provider and transcription model.");

void validateHostedChoice(const ProductPreferences &preferences)
{
    const bool valid = (!preferences.hostedProvider || HostedProviderCatalog::validProviderID(*preferences.hostedProvider))
        && (!preferences.hostedModel || HostedProviderCatalog::validModelID(*preferences.hostedModel));
    if (!valid)
        throw ProductError(invalidHostedChoice);
}
}

QString ProductSession::apiBaseText(const QString &apiBase)
{
    try {
        return APIBase(apiBase).absoluteString();
    } catch (const ProductError &) {
        return apiBase;
    }
}

// Whatever belongs to the old hosted context is cut off by moving the generations on and
// invalidating the held operations, never by waiting for them.
void ProductSession::setPreferences(ProductPreferences preferences)
{
    const ProductPreferences previous = m_preferences;
    publish(m_preferences, std::move(preferences));
    if (previous.mode == m_preferences.mode && apiBaseText(previous.apiBase) == apiBaseText(m_preferences.apiBase))
        return;
    ++m_libraryActionGeneration;
    invalidateLibraryRefresh();
    invalidateLibraryMutation();
    invalidateTranscriptionRetry();
    invalidateAccountOperation(AuthenticationHandoffStatus::CancellationOrigin::context);
    updateHostedProviderContext();
    m_accountUsage->updateContext(m_preferences.apiBase, m_preferences.mode, m_account);
}

void ProductSession::applyPreferences(const ProductPreferences &preferences)
{
    if (m_isPreparingToTerminate || m_snapshot.isBusy() || m_transcriptionRetryTask || m_isAccountTransitioning)
        throw ProductError(notIdle);
    const APIBase apiBase(preferences.apiBase);
    AutoSubmitSettings::validate(preferences.autoSubmitRules);
    validateHostedChoice(preferences);
    const bool contextChanges = APIBase(m_preferences.apiBase).url() != apiBase.url() || m_preferences.mode != preferences.mode;
    if (contextChanges)
        requireSavedContext();
    if (m_store)
        m_store->save(preferences);
    if (contextChanges) {
        ++m_recordingControlGeneration;
        m_driver->cancelBackgroundWork();
        stopPlayback();
    }
    setPreferences(preferences);
    if (onPreferencesChanged)
        onPreferencesChanged(m_preferences);
}

void ProductSession::updatePreferences(const std::function<void(ProductPreferences &)> &change)
{
    ProductPreferences changed = m_preferences;
    change(changed);
    try {
        applyPreferences(changed);
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
    }
}

void ProductSession::savePreferences()
{
    if (m_isPreparingToTerminate) {
        setErrorMessage(ProductUpdateError(ProductUpdateError::Kind::busy).description());
        return;
    }
    try {
        static_cast<void>(APIBase(m_preferences.apiBase)); // only checked here
        if (m_store)
            m_store->save(m_preferences);
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
        return;
    }
    if (onPreferencesChanged)
        onPreferencesChanged(m_preferences);
}
