// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelRow.h"

#include <QuorvantisViews/controls/SymbolView.h>
#include <QuorvantisViews/toolkit/AccessibleGroup.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using localModelSetup::RowAction;

namespace {
constexpr int kNameSpacing = 5;
constexpr int kSymbolSize = 12;
// Comes in addition to the layout's own spacing, keeping a wrapped detail line clear of the
// action.
constexpr int kLocalModelRowMinimumGap = 8;
}

// The row keeps its own copy of the model, because `present` needs it later for the accessible
// names. All three action pages are built here and stay alive; changing the action only switches
// between them, so references to the button remain valid for the row's lifetime.
LocalModelRow::LocalModelRow(const LocalModelDownload &model, std::function<void()> install, const ViewContext &context,
                             QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(new QStackedWidget)
    , m_button(new QPushButton)
    , m_indicator(new ProductActivityIndicator(indicatorDiameter, context))
    , m_selected(new AccessibleGroup(localModelSetup::rowAccessibleName(RowAction::selected, model)))
{
    auto *name = new QLabel(model.name);
    name->setFont(productFont(ProductMetrics::body, QFont::Medium));
    SecondaryLabel *detail = SecondaryLabel::small(localModelSetup::modelDetail(model));
    detail->setWordWrap(true);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(kNameSpacing);
    texts->addWidget(name);
    texts->addWidget(detail);

    m_button->setObjectName(QStringLiteral("install-%1").arg(model.id));
    // The callback moves into the connection, which is its only holder from here on; one
    // connection serves both "Download" and "Repair", as they share this button.
    connect(m_button, &QPushButton::clicked, this, [install = std::move(install)] { install(); });
    m_indicator->setFixedSize(indicatorDiameter, indicatorDiameter);
    m_indicator->setAccessibleName(localModelSetup::rowAccessibleName(RowAction::checking, model));

    auto *symbol = new SymbolView(QStringLiteral("checkmark.circle"), SemanticColor::secondary, kSymbolSize, *context.symbols);
    symbol->setFixedSize(kSymbolSize, kSymbolSize);
    SecondaryLabel *selectedText = SecondaryLabel::small(QStringLiteral("Selected"));
    auto *selectedLayout = new QHBoxLayout(m_selected);
    selectedLayout->setContentsMargins(0, 0, 0, 0);
    selectedLayout->setSpacing(4);
    selectedLayout->addWidget(symbol);
    selectedLayout->addWidget(selectedText);

    m_actions->addWidget(m_button);
    m_actions->addWidget(m_indicator);
    m_actions->addWidget(m_selected);
    m_actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The stretch of 1 gives spare width to the texts, while the actions keep their fixed size.
    layout->addLayout(texts, 1);
    layout->addSpacing(kLocalModelRowMinimumGap);
    layout->addWidget(m_actions, 0, Qt::AlignVCenter);
    // Gives the button its text and the stack its size before the owner's first call; until then
    // the row offers a download.
    present(RowAction::download, true);
}

QWidget &LocalModelRow::actionWidget() const
{
    // Not null, since the constructor adds three pages and none is removed here.
    return *m_actions->currentWidget();
}

// Order matters: the button's text and the current page have to be set before the stack is
// measured at the end. A change from "Download" to "Repair" keeps the same page but can change its
// width, so the size is taken anew on each call.
void LocalModelRow::present(RowAction action, bool installEnabled)
{
    m_action = action;
    switch (action) {
    case RowAction::download:
    case RowAction::repair:
        m_button->setText(action == RowAction::download ? QStringLiteral("Download") : QStringLiteral("Repair"));
        m_button->setAccessibleName(localModelSetup::rowAccessibleName(action, m_model));
        m_actions->setCurrentWidget(m_button);
        break;
    case RowAction::checking:
        m_actions->setCurrentWidget(m_indicator);
        break;
    case RowAction::selected:
        m_actions->setCurrentWidget(m_selected);
        break;
    }
    // Applied for every action, even while another page covers the button, so its enabled state is
    // already right when it comes back.
    m_button->setEnabled(installEnabled);
    // A stack is as big as its biggest page; the row's end takes the size of what it shows.
    m_actions->setFixedSize(m_actions->currentWidget()->sizeHint());
}
