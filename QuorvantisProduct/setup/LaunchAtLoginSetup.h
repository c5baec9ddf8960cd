// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The launch-at-login row's model: whether the application starts when the user logs in.
// Main thread.
class LaunchAtLoginSetup : public QObject {
    Q_OBJECT

public:
    // `readEnabled` answers the current status; `writeEnabled` changes it and throws a
    // UserFacingError when it cannot.
    LaunchAtLoginSetup(std::function<bool()> readEnabled, std::function<void(bool)> writeEnabled);

    // The XDG autostart entry of this application in the user's configuration folder.
    static std::shared_ptr<LaunchAtLoginSetup> system();
    // An in-memory status that starts disabled.
    static std::shared_ptr<LaunchAtLoginSetup> preview();

    bool isEnabled() const { return m_readEnabled(); }
    // Throws a UserFacingError when the status cannot be changed; it then stays as it was.
    void setEnabled(bool enabled);

Q_SIGNALS:
    void changed();

private:
    std::function<bool()> m_readEnabled;
    std::function<void(bool)> m_writeEnabled;
};
