// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleView.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SampleView::SampleView(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
{
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);

    auto *record = new QPushButton(tr("Record"));
    record->setObjectName(QStringLiteral("record"));
    connect(record, &QPushButton::clicked, &session, &ProductSession::start);
    auto *profile = new QPushButton(tr("Show Profile"));
    profile->setObjectName(QStringLiteral("showProfile"));
    connect(profile, &QPushButton::clicked, &session, [&session] { session.setProfilePresented(true); });

    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("search"));
    search->setAccessibleName(tr("Search"));
    search->setPlaceholderText(tr("Search"));
    auto *clear = new QPushButton;
    clear->setObjectName(QStringLiteral("clear"));
    // A grey that reads on the light and the dark button alike.
    clear->setIcon(context.symbols->icon(QStringLiteral("xmark"), QColor(0x8e, 0x8e, 0x93), 16));
    clear->setToolTip(tr("Clear"));
    clear->setAccessibleName(tr("Clear"));
    connect(clear, &QPushButton::clicked, search, &QLineEdit::clear);

    auto *content = new QWidget;
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->addWidget(search, 1);
    contentLayout->addWidget(clear);
    auto *scroll = new ProductScrollView(*context.desktopSettings);
    // The sample's content never scrolls: the view itself is no stop of the Tab walk.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setContent(content);

    // What the session publishes, so that captures of two scenarios differ.
    auto *status = new QLabel;
    status->setObjectName(QStringLiteral("status"));
    const auto showStatus = [status, &session] {
        status->setText(tr("Phase: %1 · Recordings: %2").arg(toString(session.snapshot().phase)).arg(session.recordings().size()));
    };
    showStatus();
    (new ViewRefresh(*this, showStatus))->watch(&session, &ProductSession::changed);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(record);
    buttons->addWidget(profile);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    // Its own margins: a window's default ones differ from a child's, and the view is both.
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(buttons);
    layout->addWidget(status);
    layout->addWidget(scroll, 1);
}
