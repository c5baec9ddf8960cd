// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/intent/VoiceShortcuts.h>
#include <QuorvantisLib/projects/ProjectStore.h>
#include <QuorvantisLib/settings/SettingsView.h>

#include <tests/QuorvantisLib/engine/RecordingEngineFixture.h>
#include <tests/support/FakeSecretStore.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include <type_traits>

// The library's settings over a standalone engine that owns its triggers (the fake desktop, the
// fake shortcut package and hold key), the fake keyring, a standard preferences suite, the voice
// shortcuts and a project store, all in a temporary home.
class SettingsViewTest : public RecordingEngineTest {
protected:
    SettingsViewTest()
    {
        provider = nullptr;
        installsGlobalHandlers = true;
    }

    SettingsView &view()
    {
        if (!m_view)
            m_view = std::make_unique<SettingsView>(engine(), shortcuts, *projects, services());
        return *m_view;
    }

    ServiceConnectionView::Services services() const
    {
        return { .environment = QProcessEnvironment(), .run = { .preferences = standard, .secrets = secrets } };
    }

    // The enabled or disabled control of `view` with this text or accessible name.
    template<typename Control = QAbstractButton>
    Control *control(const QString &name)
    {
        for (Control *candidate : view().findChildren<Control *>()) {
            if (candidate->accessibleName() == name)
                return candidate;
            if constexpr (std::is_base_of_v<QAbstractButton, Control>)
                if (candidate->text() == name)
                    return candidate;
        }
        return nullptr;
    }

    // A key pressed and released over `target`, typing `text`.
    static void pressKey(QWidget *target, Qt::Key key, const QString &text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
    }

    std::shared_ptr<PreferencesSuite> standard
        = PreferencesSuite::open(QStringLiteral("standard"), home.filePath(QStringLiteral("standard")));
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    VoiceShortcuts shortcuts { home.path() };
    std::unique_ptr<ProjectStore> projects = std::make_unique<ProjectStore>(home.filePath(QStringLiteral("projects.json")));

    void destroyView() { m_view.reset(); }

private:
    std::unique_ptr<SettingsView> m_view;
};
