// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSidebar.h"

#include "ProfileButton.h"
#include "SidebarApplicationMode.h"
#include "SidebarSettingsMode.h"
#include "SidebarUpdateButton.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/account/Avatar.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The least gap between the mode above and the bottom row; the stretch added after it takes
// whatever height is left.
constexpr int productSidebarShortestSpace = 12;
constexpr qreal productSidebarDividerHeight = 0.5;
constexpr int bottomSpacing = 4;
constexpr int bottomTrailingPadding = 10;
}

// `context.symbols` must not be null, as it is dereferenced for the update button. The settings
// search text is handed on by reference, so the window's string has to outlive the sidebar.
ProductSidebar::ProductSidebar(ProductSession &session, QString &settingsSearch, const ViewContext &context,
                               QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_applicationMode(new SidebarApplicationMode(session, context))
    , m_settingsMode(new SidebarSettingsMode(session, settingsSearch, context))
    , m_divider(new QSpacerItem(0, 1, QSizePolicy::Expanding, QSizePolicy::Fixed))
    , m_profile(new ProfileButton)
    , m_update(new SidebarUpdateButton(*context.symbols))
{
    new ProductMaterialBackground(ProductMaterialBackground::Material::sidebar, context, *this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both modes stay in the column for good. refresh() shows one of them, and the hidden one
    // takes no space.
    column->addWidget(m_settingsMode);
    column->addWidget(m_applicationMode);
    column->addSpacing(productSidebarShortestSpace);
    column->addStretch(1);
    // The spacer reserves a 1 px row and belongs to the layout from here on. The pointer is kept
    // because paintEvent() draws the hairline at its geometry.
    column->addSpacerItem(m_divider);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, bottomTrailingPadding, 0);
    bottom->setSpacing(bottomSpacing);
    bottom->addWidget(m_profile, 1);
    bottom->addWidget(m_update, 0, Qt::AlignVCenter);
    column->addLayout(bottom);

    // The click only flips the session's flag; the button keeps no open or closed state that could
    // drift from it.
    connect(m_profile, &QAbstractButton::clicked, this,
            [this] { m_session.setProfilePresented(!m_session.profilePresented()); });
    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    refresh();
}

void ProductSidebar::refresh()
{
    const bool settings = m_session.page().value() == ProductPage::settings;
    m_settingsMode->setVisible(settings);
    m_applicationMode->setVisible(!settings);
    // The hidden mode is read again too, so that it is current when it shows.
    m_applicationMode->refresh();
    m_settingsMode->refresh();
    // The detail is given only while signed out. Signed in it is nullopt, which makes the profile
    // button a single line.
    const std::optional<QString> detail =
        m_session.account().isSignedIn ? std::nullopt : std::optional(m_session.accountDisplayDetail());
    const QString name = m_session.accountDisplayName();
    m_profile->setAccount(name, detail, Avatar::shownName(m_session.account().isSignedIn, name));
    // Handed over at each refresh, so the update button follows the session's current coordinator.
    m_update->setUpdater(m_session.updater);
}

void ProductSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect line = m_divider->geometry();
    // The line is half as high as the row kept for it. At scale 1 antialiasing covers half a
    // pixel, so it comes out at half strength; at scale 2 it fills exactly one device row.
    painter.fillRect(QRectF(line.left(), line.top(), line.width(), productSidebarDividerHeight),
                     atOpacity(semanticColor(SemanticColor::primary, *this), 0.035));
}
