// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

// The calls of one store under way, which abandon() leaves: each of them, and every later one,
// ends at once without its result.
class SecretServiceCalls {
public:
    void abandon();
    bool isAbandoned() const;

private:
    friend class SecretServiceCall;

    mutable std::mutex m_mutex;
    // The main contexts of the calls under way, woken by abandon().
    std::set<GMainContext *> m_running;
    bool m_abandoned = false;
};

// One call of libsecret's, made on a main context of its own that the calling thread turns until
// the call has its answer, its store is abandoned or its time limit passes. A call that is left is
// never cancelled, only left standing: libsecret cancels a call by sending the unlock prompt it
// waits on a Dismiss, and the desktop's keyring aborts on a Dismiss while its password dialog is
// open, taking every application's secrets off the bus with it. A prompt left standing stays the
// user's to answer; its answer, whenever it comes, reaches nobody.
class SecretServiceCall {
public:
    explicit SecretServiceCall(SecretServiceCalls &calls, std::optional<std::chrono::milliseconds> limit = std::nullopt);
    SecretServiceCall(const SecretServiceCall &) = delete;
    SecretServiceCall &operator=(const SecretServiceCall &) = delete;
    ~SecretServiceCall();

    // Starts one asynchronous operation, `start(callback, data)`, and waits for its result, which
    // stays valid until the next run. None when the call was left: its store was abandoned, or
    // its time limit passed first (expired()).
    GAsyncResult *run(const std::function<void(GAsyncReadyCallback, gpointer)> &start);
    bool expired() const { return m_expired; }

private:
    struct Pending;
    struct ContextUnref {
        void operator()(GMainContext *context) const { g_main_context_unref(context); }
    };
    struct SourceUnref {
        void operator()(GSource *source) const { g_source_unref(source); }
    };

    static void answered(GObject *, GAsyncResult *result, gpointer data);
    static gboolean expire(gpointer data);

    SecretServiceCalls &m_calls;
    const std::unique_ptr<GMainContext, ContextUnref> m_context{g_main_context_new()};
    std::unique_ptr<GSource, SourceUnref> m_limit;
    std::shared_ptr<Pending> m_pending;
    bool m_expired = false;
};
