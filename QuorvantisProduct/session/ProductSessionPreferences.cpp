// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include "ErrorDescription.h"

#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QPromise>
#include <QScopeGuard>

// A settings change takes effect whole or not at all: it is applied only while nothing is in
// flight, checked before anything is written, saved off the main thread before it is published,
// and a change of hosted context (API base or mode) first makes sure nothing unsaved would be
// stranded. Changes are saved one after another; one asked while another is saved holds only
// its own members if the other fails.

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

bool changesContext(const ProductPreferences &from, const ProductPreferences &to)
{
    return APIBase(from.apiBase).url() != APIBase(to.apiBase).url() || from.mode != to.mode;
}

// The members `document` changed from `base`, changed on `onto` instead.
ProductPreferences rebased(const ProductPreferences &document, const ProductPreferences &base,
                           const ProductPreferences &onto)
{
    if (base == onto)
        return document;
    const QJsonObject changed = document.toJson();
    const QJsonObject from = base.toJson();
    QJsonObject result = onto.toJson();
    for (auto member = changed.begin(); member != changed.end(); ++member) {
        if (from.value(member.key()) != member.value())
            result.insert(member.key(), member.value());
    }
    return ProductPreferences::fromJson(result);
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

QCoro::Task<void> ProductSession::applyPreferences(ProductPreferences preferences)
{
    if (m_isPreparingToTerminate || m_snapshot.isBusy() || m_transcriptionRetryTask || m_isAccountTransitioning)
        throw ProductError(notIdle);
    static_cast<void>(APIBase(preferences.apiBase)); // only checked here
    AutoSubmitSettings::validate(preferences.autoSubmitRules);
    validateHostedChoice(preferences);
    const ProductPreferences base = requestedPreferences();
    if (changesContext(base, preferences))
        requireSavedContext();
    const quint64 change = ++m_preferencesChangesAsked;
    m_requestedPreferences = preferences;

    // One change at a time, each once the one before it has been published or has failed, so
    // that the queue never holds a document built on a change that may still fail.
    const SharedTask<void> before = m_preferencesSettled;
    const auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    m_preferencesSettled = settled->future();
    const auto settle = qScopeGuard([settled] { settled->finish(); });
    const QPointer<ProductSession> session(this);
    if (!before.isFinished()) {
        try {
            co_await before;
        } catch (...) {
        }
        if (!session)
            throw CancellationError();
        // What a change that failed meanwhile asked for is not part of this one.
        preferences = rebased(preferences, base, m_preferences);
        if (change == m_preferencesChangesAsked)
            m_requestedPreferences = preferences;
    }

    if (m_store) {
        const SharedTask<void> saved(backgroundWrites().perform([store = m_store, preferences] { store->save(preferences); }));
        std::exception_ptr failure;
        try {
            co_await saved;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!session)
            throw CancellationError();
        if (change == m_preferencesChangesAsked)
            m_requestedPreferences.reset();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        m_requestedPreferences.reset();
    }
    if (changesContext(m_preferences, preferences)) {
        // A start that waits for this change records in its context: the change does not cut it off.
        if (m_startAfterPreferences != m_recordingControlGeneration)
            ++m_recordingControlGeneration;
        m_driver->cancelBackgroundWork();
        stopPlayback();
    }
    setPreferences(preferences);
    if (onPreferencesChanged)
        onPreferencesChanged(m_preferences);
}

// A refusal is shown at once; a failed save once the queue has tried it.
void ProductSession::updatePreferences(const std::function<void(ProductPreferences &)> &change)
{
    ProductPreferences changed = requestedPreferences();
    change(changed);
    const auto showingFailure = [](QPointer<ProductSession> session, QCoro::Task<void> applying) -> QCoro::Task<void> {
        try {
            co_await std::move(applying);
        } catch (...) {
            if (session)
                session->setErrorMessage(errorDescription(std::current_exception()));
        }
    };
    QCoro::Task<void> applying = applyPreferences(std::move(changed));
    static_cast<void>(showingFailure(QPointer<ProductSession>(this), std::move(applying)));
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
