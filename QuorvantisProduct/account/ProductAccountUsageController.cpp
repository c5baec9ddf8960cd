// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductAccountUsageController.h"

#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QPointer>

// Tracks which account and API base are current, loads their usage through the supplied loader and
// publishes the outcome as a state. `updateContext` has to supply a context before `refresh` does
// anything. Each load remembers the generation and request number it started with and drops its
// outcome if either has moved on. The last verified plan label is kept apart from the state, so
// the plan stays readable during a reload or after a failure.
ProductAccountUsageController::State::State(Case value)
    : m_case(value)
{
    Q_ASSERT(value != available);
}

ProductAccountUsageController::State ProductAccountUsageController::State::availableWith(ProductAccountUsage usage)
{
    State state(idle);
    state.m_case = available;
    state.m_usage = std::move(usage);
    return state;
}

ProductAccountUsageController::ProductAccountUsageController(QObject *parent)
    : QObject(parent)
{
}

void ProductAccountUsageController::setLoader(Loader loader)
{
    m_loader = std::move(loader);
}

void ProductAccountUsageController::updateContext(const QString &apiBase, TranscriptionMode mode,
    const ProductAccount &account)
{
    std::optional<Context> candidate;
    if (account.isSignedIn && account.id) {
        try {
            candidate = Context { .api = APIBase(apiBase).absoluteString(), .account = *account.id };
        } catch (const ProductError &) {
            // An API base that does not parse leaves no context; the settings report it.
        }
    }
    // `m_mode` starts empty, so the first call takes effect even without an account. Later, a
    // change of mode alone is enough.
    if (candidate == m_context && m_mode == mode)
        return;

    // Compared before `m_context` is replaced below. A change of mode alone keeps the label, since
    // the account is still the same.
    if (candidate != m_context)
        m_verifiedPlanLabel.reset();
    m_mode = mode;
    ++m_generation;
    Q_EMIT generationChanged();
    m_context = std::move(candidate);
    setState(m_context ? State::idle : State::signedOut);
}

QCoro::Task<void> ProductAccountUsageController::refresh(CancellationToken cancellation)
{
    if (!m_context)
        co_return;
    // Copied before the first suspension, because `updateContext` may replace the members while
    // the load is waiting.
    const quint64 generation = m_generation;
    const Context context = *m_context;
    if (!m_loader) {
        setState(State::unavailable);
        co_return;
    }
    const quint64 request = ++m_request;
    // The copy keeps the function object, and whatever it captured, alive until the load ends,
    // even if `setLoader` replaces the member meanwhile.
    const Loader loader = m_loader;
    setState(State::loading);

    const QPointer<ProductAccountUsageController> self(this);
    std::optional<ProductAccountUsage> usage;
    try {
        QCoro::Task<ProductAccountUsage> loading = loader(context.api, context.account);
        const ProductAccountUsage loaded = co_await std::move(loading);
        usage = loaded.validated();
    } catch (...) {
        // Every failure shows as `unavailable`; no message is kept.
    }
    // `self` is tested first: the controller may have been destroyed during the wait, and its
    // members must not be read then.
    if (!self || m_generation != generation || m_request != request)
        co_return;

    // Checked after the staleness test, so a cancelled older load cannot reset the state of a
    // newer one. Cancellation also wins over a load that succeeded.
    if (cancellation.isCancelled()) {
        setState(State::idle);
    } else if (usage) {
        m_verifiedPlanLabel = usage->planLabel();
        setState(State::availableWith(*usage));
    } else {
        setState(State::unavailable);
    }
}

QString ProductAccountUsageController::planLabel() const
{
    switch (m_state.value()) {
    case State::signedOut:
        return QStringLiteral("Sign in");
    case State::idle:
    case State::loading:
        return m_verifiedPlanLabel.value_or(QStringLiteral("Loading plan\u2026"));
    case State::unavailable:
        return m_verifiedPlanLabel.value_or(QStringLiteral("Plan unavailable"));
    case State::available:
        // `availableWith` stores the document together with this case, so the optional holds a
        // value here.
        return m_state.usage()->planLabel();
    }
    Q_UNREACHABLE();
}

void ProductAccountUsageController::setState(State state)
{
    // Equality includes the document. A first `updateContext` without an account therefore emits
    // no `stateChanged`, as the state is `signedOut` from the start.
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
