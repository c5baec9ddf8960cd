// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductPageHeader;
class ProductSession;

// What the window shows on the settings page until the settings panes are built: the page header
// titled with the chosen pane, following the session's pane.
class SettingsPaneHeader final : public QWidget {
    Q_OBJECT

public:
    SettingsPaneHeader(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    ProductPageHeader &header() const { return *m_header; }

private:
    ProductSession &m_session;
    ProductPageHeader *m_header;
};
