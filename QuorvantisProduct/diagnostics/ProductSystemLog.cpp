// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSystemLog.h"

#include <QuorvantisProduct/model/ProductIdentity.h>

#include <mutex>
#include <utility>

#include <syslog.h>

namespace {

// Guards g_sink alone. error() copies the sink out under it and calls the copy after letting go,
// so a sink that itself logs or calls setSink() does not deadlock on this non-recursive mutex.
std::mutex g_sinkLock;
ProductSystemLog::Sink g_sink;

void writeToSyslog(const QString &category, const QString &text)
{
    static std::once_flag opened;
    std::call_once(opened, [] {
        // openlog keeps the pointer: the identifier lives as long as the process.
        static const QByteArray identifier = ProductIdentity::bundleIdentifier().toUtf8();
        openlog(identifier.constData(), LOG_PID, LOG_USER);
    });
    // The text is an argument, not the format, so a percent sign in it prints as it stands.
    syslog(LOG_ERR, "%s: %s", category.toUtf8().constData(), text.toUtf8().constData());
}

} // namespace

void ProductSystemLog::error(const QString &category, const QString &text)
{
    Sink sink;
    {
        const std::lock_guard locked(g_sinkLock);
        sink = g_sink;
    }
    if (sink)
        sink(category, text);
    else
        writeToSyslog(category, text);
}

// An error() call that has already copied the old sink may still run it after this returns.
ProductSystemLog::Sink ProductSystemLog::setSink(Sink sink)
{
    const std::lock_guard locked(g_sinkLock);
    return std::exchange(g_sink, std::move(sink));
}
