// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretServiceCall.h"

// Compiled on its own, outside the layer's batches: GLib's headers and Qt's macros do not mix.
#include <gio/gio.h>

// Shared with the operation's callback, which may come long after its call was left, or never.
struct SecretServiceCall::Pending {
    struct ResultUnref {
        void operator()(GAsyncResult *result) const { g_object_unref(result); }
    };
    std::unique_ptr<GAsyncResult, ResultUnref> result;
};

void SecretServiceCalls::abandon()
{
    const std::lock_guard lock(m_mutex);
    m_abandoned = true;
    for (GMainContext *running : m_running)
        g_main_context_wakeup(running);
}

bool SecretServiceCalls::isAbandoned() const
{
    const std::lock_guard lock(m_mutex);
    return m_abandoned;
}

SecretServiceCall::SecretServiceCall(SecretServiceCalls &calls, std::optional<std::chrono::milliseconds> limit)
    : m_calls(calls)
{
    {
        const std::lock_guard lock(m_calls.m_mutex);
        m_calls.m_running.insert(m_context.get());
    }
    if (limit) {
        m_limit.reset(g_timeout_source_new(guint(limit->count())));
        g_source_set_callback(m_limit.get(), &SecretServiceCall::expire, this, nullptr);
        g_source_attach(m_limit.get(), m_context.get());
    }
}

SecretServiceCall::~SecretServiceCall()
{
    if (m_limit)
        g_source_destroy(m_limit.get());
    const std::lock_guard lock(m_calls.m_mutex);
    m_calls.m_running.erase(m_context.get());
}

GAsyncResult *SecretServiceCall::run(const std::function<void(GAsyncReadyCallback, gpointer)> &start)
{
    if (m_calls.isAbandoned() || m_expired)
        return nullptr;
    m_pending = std::make_shared<Pending>();
    g_main_context_push_thread_default(m_context.get());
    start(&SecretServiceCall::answered, new std::shared_ptr<Pending>(m_pending));
    // abandon() wakes the context after setting its flag, so a wake between the check and the
    // wait is not lost.
    while (!m_pending->result && !m_expired && !m_calls.isAbandoned())
        g_main_context_iteration(m_context.get(), TRUE);
    g_main_context_pop_thread_default(m_context.get());
    // An answer that came with the abandonment is still taken.
    return m_pending->result.get();
}

void SecretServiceCall::answered(GObject *, GAsyncResult *result, gpointer data)
{
    const std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending> *>(data));
    (*pending)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

gboolean SecretServiceCall::expire(gpointer data)
{
    static_cast<SecretServiceCall *>(data)->m_expired = true;
    return G_SOURCE_REMOVE;
}
