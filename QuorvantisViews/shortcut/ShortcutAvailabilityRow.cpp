// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortcutAvailabilityRow.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/setup/AccessibilitySetup.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/TintedLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using Availability = RecordingShortcutSetup::Availability;

// The three states that need the desktop's settings offer them even while the session is busy;
// only a preview disables that button. A test also needs an idle session and canCheck(). While
// busy outside a preview, interrupted gives { true, true } but ready gives { false, false }. The
// switch has no default, so a compiler can point out a newly added state.
ShortcutAvailabilityRow::Action ShortcutAvailabilityRow::action(const RecordingShortcutSetup &setup, bool preview,
    bool busy)
{
    switch (setup.availability()) {
    case Availability::permissionRequired:
    case Availability::unavailable:
    case Availability::interrupted:
        return { .opensSettings = true, .enabled = !preview };
    case Availability::off:
    case Availability::chooseShortcut:
    case Availability::configured:
    case Availability::ready:
        break;
    }
    return { .opensSettings = false, .enabled = !preview && !busy && setup.canCheck() };
}

// The session must have an Accessibility setup, as the pointer is dereferenced here. Both setups
// and the session are kept by reference and must outlive the row.
ShortcutAvailabilityRow::ShortcutAvailabilityRow(RecordingShortcutSetup &setup, ProductSession &session,
    QWidget *parent)
    : QWidget(parent)
    , m_setup(setup)
    , m_session(session)
    , m_accessibility(*session.accessibilitySetup())
    , m_status(SecondaryLabel::small())
    , m_explanation(SecondaryLabel::small())
    , m_test(new QPushButton(tr("Test shortcut")))
    , m_openSettings(new QPushButton(tr("Open Settings…")))
    , m_error(new TintedLabel(SemanticColor::orange))
{
    setFont(productFont(ProductMetrics::metadata));
    m_status->setAccessibleName(tr("Recording shortcut status"));
    m_explanation->setWordWrap(true);
    m_error->setFont(productFont(ProductMetrics::metadata));
    m_error->setWordWrap(true);
    m_openSettings->setAccessibleName(tr("Open shortcut Accessibility settings"));
    for (QPushButton *button : { m_test, m_openSettings })
        button->setFont(productFont(ProductMetrics::metadata));

    auto *text = new QVBoxLayout;
    text->setSpacing(textSpacing);
    text->addWidget(m_status);
    text->addWidget(m_explanation);
    auto *line = new QHBoxLayout;
    // The text takes all spare width, and the buttons are aligned to the top so that they stay
    // level with the status when the explanation wraps.
    line->addLayout(text, 1);
    line->addWidget(m_test, 0, Qt::AlignTop);
    line->addWidget(m_openSettings, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addLayout(line);
    layout->addWidget(m_error);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    // The extra request has the row read again even if beginCheck() signals no change. The
    // settings button does the same, so an error left by openSettings() is picked up.
    connect(m_test, &QPushButton::clicked, this, [this, refresher] {
        m_setup.beginCheck();
        refresher->request();
    });
    connect(m_openSettings, &QPushButton::clicked, this, [this, refresher] {
        m_accessibility.openSettings();
        refresher->request();
    });
    // These are the sources refresh() reads: availability and texts from the setup, the settings
    // error from the Accessibility setup, preview and busy from the session.
    refresher->watch(&m_setup, &RecordingShortcutSetup::changed);
    refresher->watch(&m_accessibility, &AccessibilitySetup::changed);
    refresher->watch(&m_session, &ProductSession::changed);
    refresh();
}

// Turning a TintedLabel into a QLabel needs the full class, which the header only declares.
QLabel &ShortcutAvailabilityRow::errorLabel() const
{
    return *m_error;
}

void ShortcutAvailabilityRow::refresh()
{
    const QString status = m_setup.statusLabel();
    m_status->setText(status);
    // The constructor gave the label a fixed accessible name, which takes the place of its text,
    // so the changing status is passed on as the description.
    m_status->setAccessibleDescription(status);
    m_explanation->setText(m_setup.explanation());
    const Action offered = action(m_setup, m_session.isPreview(), m_session.snapshot().isBusy());
    // Exactly one of the two buttons is visible, and the hidden one is disabled as well, so
    // `enabled` only ever applies to the action on offer.
    m_test->setVisible(!offered.opensSettings);
    m_test->setEnabled(!offered.opensSettings && offered.enabled);
    m_openSettings->setVisible(offered.opensSettings);
    m_openSettings->setEnabled(offered.opensSettings && offered.enabled);
    const std::optional<QString> &error = m_accessibility.settingsError();
    m_error->setText(error.value_or(QString()));
    // Visibility follows whether there is an error, not its text, so the label takes no room in
    // the layout while there is none.
    m_error->setVisible(error.has_value());
}
