// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Holds back the answers stalled on it until the test opens it; once open it stays open.
class HttpGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return m_open; }
    void open();

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};
