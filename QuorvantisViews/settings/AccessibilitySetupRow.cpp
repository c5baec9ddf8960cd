// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibilitySetupRow.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/TintedLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shows the state of the accessibility set-up and passes the user's click and the row's visibility
// on to it. The row keeps no state of its own: each change the set-up signals leads to a refresh,
// which reads status, explanation and error anew. The set-up is held by reference and must outlive
// the row.
constexpr int kAccessibilitySetupRowSpacing = 8;
constexpr int kColumnSpacing = 20;
constexpr int kAccessibilitySetupRowTextSpacing = 5;
constexpr int kTitleSpacing = 8;
// Comes on top of the column spacing, so 20 + 12 = 32 px lie between the text and the button.
constexpr int kMinimumGap = 12;
}

// Only the enabled state gets the quiet secondary colour; the two states that may still need the
// user are orange. notEnabled leaves the switch and takes the last return, which also answers for
// a value outside the cases.
AccessibilitySetupRow::StatusWord AccessibilitySetupRow::statusWord(AccessibilitySetup::Status status)
{
    switch (status) {
    case AccessibilitySetup::Status::unchecked:
        return { QStringLiteral("Not checked"), SemanticColor::orange };
    case AccessibilitySetup::Status::enabled:
        return { QStringLiteral("Enabled"), SemanticColor::secondary };
    case AccessibilitySetup::Status::notEnabled:
        break;
    }
    return { QStringLiteral("Not enabled"), SemanticColor::orange };
}

AccessibilitySetupRow::AccessibilitySetupRow(AccessibilitySetup &setup, QWidget *parent)
    : QWidget(parent)
    , m_setup(setup)
    , m_status(new TintedLabel(SemanticColor::orange))
    , m_explanation(new SecondaryLabel)
    , m_button(new QPushButton(QStringLiteral("Turn On")))
    , m_error(new TintedLabel(SemanticColor::orange))
    , m_refresh(new ViewRefresh(*this, [this] { refresh(); }))
{
    // Child widgets inherit this font, so the title label, which sets none, appears in the body
    // size; the others are given the metadata size one by one.
    setFont(productFont(ProductMetrics::body));
    m_status->setFont(productFont(ProductMetrics::metadata));
    m_explanation->setFont(productFont(ProductMetrics::metadata));
    m_explanation->setWordWrap(true);
    m_error->setFont(productFont(ProductMetrics::metadata));
    m_error->setWordWrap(true);
    m_button->setFont(productFont(ProductMetrics::metadata));
    // "Turn On" alone does not tell a screen reader's user what is turned on.
    m_button->setAccessibleName(QStringLiteral("Turn on the desktop’s accessibility support"));

    auto *title = new QHBoxLayout;
    title->setSpacing(kTitleSpacing);
    title->addWidget(new QLabel(QStringLiteral("Accessibility access")), 0, Qt::AlignVCenter);
    title->addWidget(m_status, 0, Qt::AlignVCenter);
    title->addStretch();
    auto *text = new QVBoxLayout;
    text->setSpacing(kAccessibilitySetupRowTextSpacing);
    text->addLayout(title);
    text->addWidget(m_explanation);
    auto *line = new QHBoxLayout;
    line->setSpacing(kColumnSpacing);
    line->addLayout(text, 1);
    // The flexible space between them, at least this wide.
    line->addSpacing(kMinimumGap);
    line->addWidget(m_button, 0, Qt::AlignVCenter);
    // Installing the layout on the row makes the row the parent of the widgets in it, and Qt then
    // deletes them with it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(kAccessibilitySetupRowSpacing);
    layout->addLayout(line);
    layout->addWidget(m_error);

    // The click changes nothing in the row directly; its outcome shows when the set-up signals a
    // change.
    connect(m_button, &QPushButton::clicked, this, [this] { m_setup.openSettings(); });
    m_refresh->watch(&m_setup, &AccessibilitySetup::changed);
    // Must come after the layout is built: refresh can make the error label visible, and a widget
    // shown without a parent opens as a window of its own.
    refresh();
}

// Defined here and not in the header, which only forward-declares TintedLabel: turning it into a
// QLabel reference needs the full class.
QLabel &AccessibilitySetupRow::statusLabel() const
{
    return *m_status;
}

QLabel &AccessibilitySetupRow::explanationLabel() const
{
    return *m_explanation;
}

QLabel &AccessibilitySetupRow::errorLabel() const
{
    return *m_error;
}

// Qt also sends this when a parent brings the row on screen, so the set-up hears of each
// appearance, not just the first. hideEvent is the counterpart, and the two calls have to stay
// paired.
void AccessibilitySetupRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_setup.appeared();
}

void AccessibilitySetupRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_setup.disappeared();
}

void AccessibilitySetupRow::refresh()
{
    const StatusWord word = statusWord(m_setup.status());
    m_status->setText(word.text);
    m_status->setColor(word.color);
    m_explanation->setText(m_setup.explanation());
    m_error->setText(m_setup.settingsError().value_or(QString()));
    // Without an error the label is hidden and not just empty, so the layout gives it neither
    // height nor spacing.
    m_error->setVisible(m_setup.settingsError().has_value());
}
