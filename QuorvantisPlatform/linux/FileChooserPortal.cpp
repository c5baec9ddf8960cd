// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileChooserPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

namespace {
// Asks the desktop portal for one file over D-Bus. openFile() subscribes to the request's Response
// signal and then sends the call; onResponse(), an error reply or the portal's departure ends the
// question through finish(). m_handle ties these together: it names the request being listened to,
// and an empty one means that no question is open.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Where the portal puts the request of `token` for the caller on `bus`, so that its Response can
// be listened for before the call.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // A unique bus name ":1.42" becomes "1_42", giving
    // "/org/freedesktop/portal/desktop/request/1_42/<token>".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}
}

FileChooserPortal::FileChooserPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_portal(kPortal, m_bus, QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_portal, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (!m_handle.isEmpty())
            finish(Outcome::cancelled);
    });
}

FileChooserPortal::~FileChooserPortal()
{
    if (m_handle.isEmpty())
        return;
    // NoBlock sends the Close without waiting for an answer, so destruction does not hang on a
    // slow portal.
    m_bus.call(QDBusMessage::createMethodCall(kPortal, m_handle, kRequest, QStringLiteral("Close")), QDBus::NoBlock);
    listenAt({});
}

void FileChooserPortal::openFile(const QString &parentWindow, const QString &title, Finished finished,
                                 std::chrono::milliseconds callLimit)
{
    m_finished = std::move(finished);
    const QString token = QStringLiteral("quorvantis%1").arg(QRandomGenerator::system()->generate());
    // Subscribing comes before the call, since a Response sent early would otherwise be missed.
    listenAt(requestPath(m_bus, token));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    const QVariantMap options {
        { QStringLiteral("handle_token"), token },
        { QStringLiteral("modal"), true },
        { QStringLiteral("multiple"), false },
    };
    call << parentWindow << title << options;
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(callLimit.count())), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *answered;
        // The question may have ended before this reply, through a Response or the portal leaving
        // the bus; the late reply must not start listening again.
        if (m_handle.isEmpty())
            return;
        if (reply.isError()) {
            finish(Outcome::unavailable);
            return;
        }
        // A portal older than handle tokens names a request of its own.
        if (reply.value().path() != m_handle)
            listenAt(reply.value().path());
    });
}

void FileChooserPortal::onResponse(uint response, const QVariantMap &results)
{
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    // Anything but exactly one URI leaves an empty QUrl, which is not a local file and so ends as
    // cancelled, even with response 0.
    const QUrl chosen = uris.size() == 1 ? QUrl(uris.front()) : QUrl();
    if (response == 0 && chosen.isLocalFile())
        finish(Outcome::chosen, chosen.toLocalFile());
    else
        finish(Outcome::cancelled);
}

void FileChooserPortal::listenAt(const QString &handle)
{
    // The old subscription is dropped first, so at most one request is listened to at a time.
    if (!m_handle.isEmpty())
        m_bus.disconnect(kPortal, m_handle, kRequest, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
    m_handle = handle;
    if (!m_handle.isEmpty())
        m_bus.connect(kPortal, m_handle, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void FileChooserPortal::finish(Outcome outcome, const QString &path)
{
    listenAt({});
    // The callback is moved out before it runs, so it is called once; with m_handle already empty,
    // it may itself call openFile() again.
    if (Finished finished = std::exchange(m_finished, {}))
        finished(outcome, path);
}
