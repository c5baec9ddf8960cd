// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductAccountUsage.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/model/ProductAccount.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>

#include <QObject>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <optional>

// Loads the usage document of the signed-in account and publishes what the account views show.
// Main thread only. A load's outcome is published only while it is current: no effective
// `updateContext` (the generation) and no newer `refresh` (the request token) since it began.
class ProductAccountUsageController : public QObject {
    Q_OBJECT

public:
    // Fetches the usage of `account` from the API base `api` (its normalised absolute string).
    using Loader = std::function<QCoro::Task<ProductAccountUsage>(QString api, QString account)>;

    class State {
    public:
        enum Case { available, signedOut, idle, loading, unavailable };

        // Any case but `available`, which carries its document.
        State(Case value);
        static State availableWith(ProductAccountUsage usage);

        Case value() const { return m_case; }
        // The document of `available`, none otherwise.
        const std::optional<ProductAccountUsage> &usage() const { return m_usage; }

        bool operator==(const State &) const = default;

    private:
        Case m_case;
        std::optional<ProductAccountUsage> m_usage;
    };

    explicit ProductAccountUsageController(QObject *parent = nullptr);

    const State &state() const { return m_state; }
    // Moves on (wrapping) with every effective `updateContext`; the views restart their refresh on it.
    quint64 generation() const { return m_generation; }

    const Loader &loader() const { return m_loader; }
    void setLoader(Loader loader);

    // The context is the account's id and the parsed API base, for a signed-in account with an id
    // and an API base that parses; the mode only counts towards whether the call changes anything.
    // An effective call moves the generation on and shows `signedOut` without a context, `idle`
    // with one; the verified plan is forgotten when the context changes.
    void updateContext(const QString &apiBase, TranscriptionMode mode, const ProductAccount &account);

    // Loads, validates and publishes the usage of the current context. Never fails: a failure
    // shows `unavailable`, and a load whose `cancellation` fired shows `idle`.
    QCoro::Task<void> refresh(CancellationToken cancellation = {});

    // "Sign in", the verified plan (or "Loading plan…" / "Plan unavailable" before there is one),
    // or the plan of the document shown.
    QString planLabel() const;

Q_SIGNALS:
    void stateChanged();
    void generationChanged();

private:
    struct Context {
        QString api;
        QString account;

        bool operator==(const Context &) const = default;
    };

    void setState(State state);

    State m_state = State::signedOut;
    quint64 m_generation = 0;
    Loader m_loader;
    std::optional<Context> m_context;
    std::optional<TranscriptionMode> m_mode;
    std::optional<QString> m_verifiedPlanLabel;
    quint64 m_request = 0;
};
