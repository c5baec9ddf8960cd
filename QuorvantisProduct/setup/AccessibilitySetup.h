// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The Accessibility-access row's model: whether this process may paste into other applications,
// and the way to turn that on. Main thread.
class AccessibilitySetup : public QObject {
    Q_OBJECT

public:
    enum class Status { unchecked, enabled, notEnabled };

    // `checkTrust` answers whether the process is trusted; `openSettings` tries to get the trust
    // turned on and answers whether it did.
    AccessibilitySetup(std::function<bool()> checkTrust, std::function<bool()> openSettings);

    // Bound to the desktop: the trust test of the X display and accessibility bus, and a request
    // that switches the desktop's accessibility support on (Linux has no settings pane to open).
    static std::shared_ptr<AccessibilitySetup> system();
    // Both operations answer false.
    static std::shared_ptr<AccessibilitySetup> preview();

    Status status() const { return m_status; }
    // What to do by hand after `openSettings()` failed.
    const std::optional<QString> &settingsError() const { return m_settingsError; }

    // Probes the trust.
    void refresh();
    void openSettings();

Q_SIGNALS:
    void changed();

private:
    std::function<bool()> m_checkTrust;
    std::function<bool()> m_openSettings;
    Status m_status = Status::unchecked;
    std::optional<QString> m_settingsError;
};
