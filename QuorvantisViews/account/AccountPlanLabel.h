// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/SecondaryLabel.h>

class ProductAccountUsageController;

// The account's plan (the usage controller's plan label) on one line, 11 px, secondary colour,
// read again whenever the controller's state or context changes.
class AccountPlanLabel final : public QWidget {
    Q_OBJECT

public:
    explicit AccountPlanLabel(ProductAccountUsageController &usage, QWidget *parent = nullptr);

    QString text() const;

private:
    ProductAccountUsageController &m_usage;
    SecondaryLabel *m_label;
};
