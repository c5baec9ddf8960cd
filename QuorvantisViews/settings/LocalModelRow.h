// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalModelSetupRules.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductActivityIndicator;
class QLabel;
class QPushButton;
class QStackedWidget;

// One catalog model in the local model section: its name and, under it, its detail and size;
// at the trailing edge what the row offers ("Download", a checking indicator, "Selected" or
// "Repair"), named for assistive technologies after the model.
class LocalModelRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 14;
    static constexpr int indicatorDiameter = 16;

    // `install` runs for "Download" and "Repair".
    LocalModelRow(const LocalModelDownload &model, std::function<void()> install, const ViewContext &context,
                  QWidget *parent = nullptr);

    const LocalModelDownload &model() const { return m_model; }
    localModelSetup::RowAction action() const { return m_action; }
    // The button of "Download" and "Repair".
    QPushButton &button() const { return *m_button; }
    // The widget showing the current action.
    QWidget &actionWidget() const;

    // Shows `action`; the button takes presses only when `installEnabled`.
    void present(localModelSetup::RowAction action, bool installEnabled);

private:
    LocalModelDownload m_model;
    localModelSetup::RowAction m_action = localModelSetup::RowAction::download;
    QStackedWidget *m_actions;
    QPushButton *m_button;
    ProductActivityIndicator *m_indicator;
    QWidget *m_selected;
};
