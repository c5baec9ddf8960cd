// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>

#include <QVBoxLayout>

// `content` in a group titled `title`, inset on the content background as a settings pane has it.
class CapturedSettingsGroup final : public QWidget {
public:
    static constexpr int columnWidth = 560;
    static constexpr int inset = 24;

    CapturedSettingsGroup(const QString &title, QWidget *content, const ViewContext &context)
    {
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(inset, inset, inset, inset);
        layout->addWidget(new SettingsGroup(title, content));
        layout->addStretch(1);
        setAttribute(Qt::WA_DontShowOnScreen);
    }

    // The size the group takes at the column's width.
    QSize fittingSize()
    {
        const int width = columnWidth + 2 * inset;
        return QSize(width, hasHeightForWidth() ? heightForWidth(width) : sizeHint().height());
    }
};
