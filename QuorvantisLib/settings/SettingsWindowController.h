// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class DesktopSettings;

// Shows the library's one settings window, "Tavro Quorvantis Settings", around the content its
// host makes (a SettingsView, say): 520 by 500, closable but neither resizable nor minimisable,
// over the glass background. The window is made, and the content factory called, at the first
// show(); closing the window hides it, and the next show() brings back the same window where it
// was. The window lives as long as the controller. Main thread only.
class SettingsWindowController final {
public:
    using ContentFactory = std::function<QWidget *()>;

    // `desktop` outlives the controller; no window is made yet.
    SettingsWindowController(ContentFactory content, const DesktopSettings &desktop);
    ~SettingsWindowController();

    // Shows the window, raised and active, making it on the first call.
    QWidget *show();
    // The window, none before the first show().
    QWidget *window() const { return m_window.get(); }

private:
    void makeWindow();

    ContentFactory m_makeContent;
    const DesktopSettings &m_desktop;
    std::unique_ptr<QWidget> m_window;
};
