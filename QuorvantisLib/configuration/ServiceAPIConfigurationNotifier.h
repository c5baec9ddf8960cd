// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Announces a saved hosted API configuration of the companion program to whoever shows it. One
// object per process (ServiceAPIConfiguration::notifier()); the signal is emitted on the thread
// that saved, directly after the save.
class ServiceAPIConfigurationNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void didChangeNotification();
};
