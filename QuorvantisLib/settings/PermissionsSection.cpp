// SPDX-License-Identifier: GPL-3.0-or-later
#include "PermissionsSection.h"

#include "SettingsControls.h"

#include <QuorvantisLib/engine/RecordingEngine.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shows the engine's microphone and accessibility permission labels beside buttons that ask the
// engine to act. Control goes one way through the buttons, which call the engine directly, and
// comes back through its change signal, on which refresh copies both labels anew. The section
// keeps no permission state of its own beyond the displayed text.
QPushButton *engineButton(const QString &title, RecordingEngine &engine, void (RecordingEngine::*action)(),
                          QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    // The engine is the receiver, so a press runs its method without passing through the section;
    // the result shows once the engine announces a change.
    QObject::connect(button, &QPushButton::clicked, &engine, action);
    return button;
}

}

PermissionsSection::PermissionsSection(RecordingEngine &engine, QWidget *parent)
    : QGroupBox(QStringLiteral("Permissions"), parent)
    , m_engine(engine)
    , m_microphone(secondaryCaption(this))
    , m_accessibility(secondaryCaption(this))
{
    setAccessibleName(title());
    // Without wrapping, each status stays on a single line beside its title.
    m_microphone->setWordWrap(false);
    m_accessibility->setWordWrap(false);

    auto *microphoneRequest = new QHBoxLayout;
    microphoneRequest->addWidget(engineButton(QStringLiteral("Request Microphone"), engine,
                                              &RecordingEngine::requestMicrophonePermission, this));
    microphoneRequest->addStretch();
    auto *accessibilityButtons = new QHBoxLayout;
    accessibilityButtons->addWidget(engineButton(QStringLiteral("Request Accessibility"), engine,
                                                 &RecordingEngine::requestAccessibilityPermission, this));
    accessibilityButtons->addWidget(engineButton(QStringLiteral("Open Accessibility Settings"), engine,
                                                 &RecordingEngine::openAccessibilitySettings, this));
    accessibilityButtons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(titledRow(QStringLiteral("Microphone"), m_microphone));
    layout->addLayout(microphoneRequest);
    layout->addLayout(titledRow(QStringLiteral("Accessibility"), m_accessibility));
    layout->addLayout(accessibilityButtons);

    connect(&m_engine, &RecordingEngine::changed, this, &PermissionsSection::refresh);
    // The signal reports only later changes, so the first labels are fetched here.
    refresh();
}

QString PermissionsSection::microphoneStatus() const
{
    // Returns the text on display, which is the engine's label as of the last refresh.
    return m_microphone->text();
}

QString PermissionsSection::accessibilityStatus() const
{
    return m_accessibility->text();
}

void PermissionsSection::refresh()
{
    m_microphone->setText(m_engine.microphonePermissionLabel());
    m_accessibility->setText(m_engine.accessibilityPermissionLabel());
}
