// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <tests/support/FakeClipboard.h>
#include <tests/support/FakeDesktopOpeners.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>

#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <stdexcept>

// A real ProductSession over a scripted driver, virtual time, an in-memory clipboard and hooks
// that record their calls, brought into a named state through the session's public operations
// and the driver's events only, as the application would reach it. Views are built over it for
// captures, the view host and its tests. Every state a view shows is added here.
class SessionScenario {
public:
    // Thrown for a state that is not in states().
    class UnknownState : public std::invalid_argument {
    public:
        explicit UnknownState(const QString &state);
    };

    // The names of the states, in the order they are listed.
    static QStringList states();

    explicit SessionScenario(const QString &state);
    ~SessionScenario();
    SessionScenario(const SessionScenario &) = delete;
    SessionScenario &operator=(const SessionScenario &) = delete;

    const QString &state() const { return m_state; }
    ProductSession &session() { return *m_session; }
    FakeSessionDriver &driver() { return *m_driver; }
    FakeScheduler &scheduler() { return m_scheduler; }
    FakeClipboard &clipboard() { return *m_clipboard; }
    // How often each hook was called, by name ("signIn", "signInInBrowser", …).
    const QMap<QString, int> &hookCalls() const { return m_hookCalls; }

    // What a view of this scenario is handed; `desktop` is the process's desktop settings.
    ViewContext viewContext(DesktopSettings &desktop);

    // The published values a view test asks about: page, settingsPage, profilePresented,
    // errorMessage, notice, isCompact, and the driver's calls counted by member.
    QJsonObject publishedState() const;

private:
    struct Reach;
    static const QList<Reach> &table();

    QString m_state;
    FakeScheduler m_scheduler;
    std::shared_ptr<FakeSessionDriver> m_driver = std::make_shared<FakeSessionDriver>();
    std::shared_ptr<FakeClipboard> m_clipboard = std::make_shared<FakeClipboard>();
    FakeUrlOpener m_urlOpener;
    FakeDesktopSettingsOpener m_settingsOpener;
    TintedSymbolCache m_symbols;
    QMap<QString, int> m_hookCalls;
    std::unique_ptr<ProductSession> m_session;
};
