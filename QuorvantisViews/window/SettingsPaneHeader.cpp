// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsPaneHeader.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QVBoxLayout>

// Shows the page header at the top of an otherwise empty area, reading the pane's name from the
// session once at construction and again on refresh after the session's change signal.
SettingsPaneHeader::SettingsPaneHeader(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_header(new ProductPageHeader(session.settingsPage().rawValue(), {}, context))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    // Takes the spare height, so the header stays at the top.
    layout->addStretch(1);
    auto *refresh = new ViewRefresh(*this, [this] { m_header->title().setFullText(m_session.settingsPage().rawValue()); });
    refresh->watch(&session, &ProductSession::changed);
}
