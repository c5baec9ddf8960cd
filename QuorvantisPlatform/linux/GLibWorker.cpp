// SPDX-License-Identifier: GPL-3.0-or-later
#include "GLibWorker.h"

#include <glib.h>

#include <pthread.h>

namespace {
// Runs queued functions on a thread that iterates its own GLib context. dispatch() wraps each
// function in a one-shot source, which this callback runs and dropWork() frees.
gboolean runOnce(gpointer data)
{
    (*static_cast<std::function<void()> *>(data))();
    return G_SOURCE_REMOVE;
}

void dropWork(gpointer data)
{
    delete static_cast<std::function<void()> *>(data);
}
}

GLibWorker::GLibWorker(QString name)
    : m_name(std::move(name))
    , m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, false))
    , m_thread([this] {
        // Thread names are limited to 15 bytes.
        pthread_setname_np(pthread_self(), m_name.left(15).toUtf8().constData());
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    })
{
}

GLibWorker::~GLibWorker()
{
    // Quitting is queued as work, so earlier work runs first, and a quit issued before the loop
    // has started is not lost.
    dispatch([loop = m_loop] { g_main_loop_quit(loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void GLibWorker::dispatch(std::function<void()> work)
{
    GSource *source = g_idle_source_new();
    // Idle sources default to a lower priority, which would let other events hold work back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &runOnce, new std::function<void()>(std::move(work)), &dropWork);
    g_source_attach(source, m_context);
    g_source_unref(source);
}
