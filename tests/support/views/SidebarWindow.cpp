// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarWindow.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/sidebar/ProductSidebar.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>

#include <QHBoxLayout>

SidebarWindow::SidebarWindow(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    // The session keeps a plain pointer to a member of this window. It is set before the sidebar
    // is built, so the sidebar's constructor already receives a session with an updater.
    m_session.updater = &m_updater;
    m_sidebar = new ProductSidebar(session, m_settingsSearch, context);
    m_sidebar->setFixedWidth(ProductMetrics::sidebar);
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The sidebar is created without a parent; adding it to this window's layout makes the window
    // its owner.
    row->addWidget(m_sidebar);
    row->addStretch(1);
}

SidebarWindow::~SidebarWindow()
{
    // Cleared only while it is still this window's updater, so one set later by someone else stays
    // in place.
    if (m_session.updater == &m_updater)
        m_session.updater = nullptr;
}
