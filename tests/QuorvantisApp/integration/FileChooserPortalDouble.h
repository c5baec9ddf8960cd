// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

// The desktop's file chooser portal on the test desktop's session bus, answered by the test: it
// keeps each OpenFile question and sends the Response the test chooses, as the user's dialog would.
class FileChooserPortalDouble : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    struct Question {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString handle;
    };

    FileChooserPortalDouble()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_serving = bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FileChooserPortalDouble() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(kPath);
    }

    bool isServing() const { return m_serving; }
    const QList<Question> &questions() const { return m_questions; }

    // The user chose `path` in the dialog of the latest question.
    void choose(const QString &path) { respond(0, { { QStringLiteral("uris"), QStringList { QUrl::fromLocalFile(path).toString() } } }); }
    // The user dismissed it.
    void dismiss() { respond(1, {}); }

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title, const QVariantMap &options)
    {
        // Where the portal puts a request: the caller's unique name and its token.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        m_questions.append({ parentWindow, title, options, handle });
        return QDBusObjectPath(handle);
    }

private:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

    void respond(uint response, const QVariantMap &results)
    {
        if (m_questions.isEmpty())
            return;
        QDBusMessage signal
            = QDBusMessage::createSignal(m_questions.last().handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        QDBusConnection::sessionBus().send(signal);
    }

    bool m_serving = false;
    QList<Question> m_questions;
};
