// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Between the session and the application's own updater: what the windows show of a software
// update and the check they may ask for. Main thread only. Every member is virtual so that the
// updater built by the application shell, and the tests' fake, answer in its place. This base
// class is the coordinator of a build without an updater: nothing is available, nothing can be
// checked, and a check asked for is refused with the busy sentence.
class ProductUpdaterCoordinator : public QObject {
    Q_OBJECT

public:
    explicit ProductUpdaterCoordinator(QObject *parent = nullptr);

    // "Finish recording and wait for current work to complete before updating or quitting."
    static QString busyMessage();

    // An update configuration was read and the updater is running.
    virtual bool isAvailable() const;
    // What the last check or installation came to; none before any.
    virtual std::optional<QString> message() const;
    // The updater has reported a version to install.
    virtual bool hasAvailableUpdate() const;
    // A check the user asks for would start now.
    virtual bool canCheck() const;
    // Whether the updater looks for updates by itself.
    virtual bool automaticallyChecks() const;
    // Applies the flag when the updater may take it now, and announces a change either way so that
    // a control bound to it reads it again.
    virtual void setAutomaticallyChecks(bool checks);
    // Starts a check when canCheck(), else sets the busy sentence as the message; announces.
    virtual void checkForUpdates();

Q_SIGNALS:
    // Something the views show may have changed; they read the members again.
    void changed();

protected:
    void setMessage(std::optional<QString> message);

private:
    std::optional<QString> m_message;
};
