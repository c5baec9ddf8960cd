// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/views/SessionScenario.h>

#include <QWidget>

#include <memory>

class DesktopSettings;

// The host's plain top-level window, "Quorvantis view host", showing one registered view at a fixed
// size over a session scenario that a command may replace.
class ViewHostWindow final : public QWidget {
    Q_OBJECT

public:
    ViewHostWindow(QString view, QSize size, DesktopSettings &desktop);

    // Builds the scenario `state` and the view over it in place of the current ones; false, with
    // the reason in `failure`, for an unknown view or state.
    bool showScenario(const QString &state, QString &failure);
    QJsonObject publishedState() const;
    SessionScenario &scenario() { return *m_scenario; }
    void setErrorMessage(const QString &message);
    // The session announces a change without changing a value, and the view repaints.
    void redraw();

Q_SIGNALS:
    // The window became active for the first time.
    void activated();

protected:
    bool event(QEvent *event) override;

private:
    QString m_view;
    DesktopSettings &m_desktop;
    std::unique_ptr<SessionScenario> m_scenario;
    std::unique_ptr<QWidget> m_content;
    bool m_wasActive = false;
};
