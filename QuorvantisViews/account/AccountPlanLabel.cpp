// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountPlanLabel.h"

#include <QuorvantisProduct/account/ProductAccountUsageController.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>

// Shows the usage controller's plan text in a single label that fills the widget. The constructor
// sets the first text itself; after that, either watched signal leads to the text being read
// afresh from the controller, which is held by reference and so must outlive this widget's use of
// it.
AccountPlanLabel::AccountPlanLabel(ProductAccountUsageController &usage, QWidget *parent)
    : QWidget(parent)
    , m_usage(usage)
    , m_label(new SecondaryLabel(usage.planLabel()))
{
    m_label->setFont(productFont(ProductMetrics::metadata));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    auto *refresh = new ViewRefresh(*this, [this] { m_label->setText(m_usage.planLabel()); });
    refresh->watch(&usage, &ProductAccountUsageController::stateChanged);
    refresh->watch(&usage, &ProductAccountUsageController::generationChanged);
}

QString AccountPlanLabel::text() const
{
    return m_label->text();
}
