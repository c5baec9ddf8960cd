// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardSettingsPane.h"

#include "SettingsPaneLayout.h"

#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/window/ProductKeyEquivalents.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Fills the pane once from the shell's hook and the table of key equivalents; with no refresh
// here, the listed keys stay as they were at construction.
KeyboardSettingsPane::KeyboardSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    const int padding = SettingsPaneLayout::rowPadding;
    rows->setContentsMargins(padding, padding, padding, padding);
    rows->setSpacing(rowSpacing);
    // The hook is optional. Without it the divider is left out too, so the list starts at the top
    // of the group.
    if (context.recordingShortcutSettings) {
        rows->addWidget(context.recordingShortcutSettings(session));
        rows->addWidget(new ProductDivider);
    }
    for (const ProductKeyEquivalent &equivalent : productKeyEquivalents()) {
        // Native text spells the keys the way the platform writes them. `m_keys` grows in row
        // order, which `keyLabels` relies on.
        auto *keys = new SecondaryLabel(equivalent.keys.toString(QKeySequence::NativeText));
        m_keys.append(keys);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(equivalent.action));
        row->addStretch(1);
        row->addWidget(keys);
        rows->addLayout(row);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsGroup(QStringLiteral("Recording"), content));
}
