// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewHostWindow.h"

#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <tests/support/views/RegisteredViews.h>

#include <QEvent>
#include <QVBoxLayout>

ViewHostWindow::ViewHostWindow(QString view, QSize size, DesktopSettings &desktop)
    : m_view(std::move(view))
    , m_desktop(desktop)
{
    setWindowTitle(QStringLiteral("Quorvantis view host"));
    setFixedSize(size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

bool ViewHostWindow::showScenario(const QString &state, QString &failure)
{
    std::unique_ptr<SessionScenario> scenario;
    try {
        scenario = std::make_unique<SessionScenario>(state);
    } catch (const SessionScenario::UnknownState &error) {
        failure = QString::fromStdString(error.what());
        return false;
    }
    std::unique_ptr<QWidget> content = makeRegisteredView(m_view, *scenario, scenario->viewContext(m_desktop));
    if (!content) {
        failure = QStringLiteral("no view is registered as \"%1\"").arg(m_view);
        return false;
    }
    // A chosen theme reaches the window as the shell's preference hook brings it to its windows.
    scenario->session().onPreferencesChanged = [this](const ProductPreferences &preferences) {
        apply(preferences.appearance, { this });
    };
    // The old view goes before the session it reads.
    m_content = std::move(content);
    m_scenario = std::move(scenario);
    layout()->addWidget(m_content.get());
    // A child added to a window already shown stays hidden until it is shown itself.
    m_content->show();
    show();
    return true;
}

QJsonObject ViewHostWindow::publishedState() const
{
    return m_scenario->publishedState();
}

void ViewHostWindow::setErrorMessage(const QString &message)
{
    m_scenario->session().setErrorMessage(message);
}

void ViewHostWindow::redraw()
{
    ProductSession &session = m_scenario->session();
    session.setProfilePresented(session.profilePresented());
    m_content->repaint();
}

bool ViewHostWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && !std::exchange(m_wasActive, true))
        Q_EMIT activated();
    return handled;
}
