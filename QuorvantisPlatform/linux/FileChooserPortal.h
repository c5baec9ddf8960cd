// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

// One question to the desktop's file chooser through the XDG desktop portal
// (org.freedesktop.portal.FileChooser's OpenFile) for one existing file, on the main thread: the
// desktop shows its own dialog, over the window the caller names. The answer comes on a later
// turn. Only the portal's answers are taken, and a portal that leaves the bus meanwhile ends the
// question as cancelled; dropping the object closes a question still open.
class FileChooserPortal final : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        chosen,
        // The user dismissed the dialog, or chose no local file.
        cancelled,
        // No portal with a file chooser answered the call (none on this desktop): ask another way.
        unavailable,
    };
    using Finished = std::function<void(Outcome outcome, const QString &path)>;

    explicit FileChooserPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~FileChooserPortal() override;

    // Asks for a file; `parentWindow` is the portal's name of the window the dialog belongs to
    // ("x11:<hex id>", or empty). `finished` is called once, unless the object goes first. The call
    // itself is answered within `callLimit` or counts as unavailable.
    void openFile(const QString &parentWindow, const QString &title, Finished finished,
                  std::chrono::milliseconds callLimit = std::chrono::seconds(10));

private Q_SLOTS:
    // org.freedesktop.portal.Request's Response(response, results).
    void onResponse(uint response, const QVariantMap &results);

private:
    void listenAt(const QString &handle);
    void finish(Outcome outcome, const QString &path = {});

    QDBusConnection m_bus;
    QDBusServiceWatcher m_portal;
    Finished m_finished;
    // The request object whose Response is awaited; empty when none is.
    QString m_handle;
};
