// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <utility>

// Whether the desktop has a tray to show an application's status item in, followed on the main
// thread while the application runs. `changed()` is sent after the answer changed, never for an
// equal one; a tray that was replaced reads as gone and then there again, since the items shown in
// the old one are gone with it and must be shown anew. Until an implementation says otherwise
// there is no tray.
class SystemTray : public QObject {
    Q_OBJECT

public:
    bool isAvailable() const { return m_available; }

Q_SIGNALS:
    void changed();

protected:
    explicit SystemTray(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void setAvailable(bool available)
    {
        if (std::exchange(m_available, available) != available)
            Q_EMIT changed();
    }

private:
    bool m_available = false;
};
