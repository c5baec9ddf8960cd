// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdio>
#include <utility>

// Says "ready" on standard output the first time the window it watches becomes active: how a
// test program tells ViewHostProcess that its window is up.
class ReadyOnActivation final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && !std::exchange(m_said, true)) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_said = false;
};
