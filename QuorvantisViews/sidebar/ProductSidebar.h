// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductSession;
class ProfileButton;
class QSpacerItem;
class SidebarApplicationMode;
class SidebarSettingsMode;
class SidebarUpdateButton;

// The main window's left column on the sidebar material: the settings mode on the settings page,
// the application mode on every other, and at the bottom, under a hairline, the profile button,
// which opens and closes the profile menu, beside the update button while the session has an
// update coordinator. It keeps no state of its own but the search field's focus and the update
// button's hover; the settings search text belongs to the window (`settingsSearch`), so that it
// survives a change of mode and the sidebar being hidden.
class ProductSidebar final : public QWidget {
    Q_OBJECT

public:
    ProductSidebar(ProductSession &session, QString &settingsSearch, const ViewContext &context,
                   QWidget *parent = nullptr);

    SidebarApplicationMode &applicationMode() const { return *m_applicationMode; }
    SidebarSettingsMode &settingsMode() const { return *m_settingsMode; }
    ProfileButton &profileButton() const { return *m_profile; }
    SidebarUpdateButton &updateButton() const { return *m_update; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ProductSession &m_session;
    SidebarApplicationMode *m_applicationMode;
    SidebarSettingsMode *m_settingsMode;
    QSpacerItem *m_divider;
    ProfileButton *m_profile;
    SidebarUpdateButton *m_update;
};
