// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/FakeUpdaterCoordinator.h>

#include <QWidget>

class ProductSession;
class ProductSidebar;
struct ViewContext;

// The sidebar as the main window shows it, 220 px wide beside an empty page area on the content
// background, with the settings search text the window keeps and an update coordinator that
// offers an update (set as the session's for as long as this lives). For the view host and the
// view tests, until the window's root view shows it.
class SidebarWindow final : public QWidget {
    Q_OBJECT

public:
    SidebarWindow(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);
    ~SidebarWindow() override;

    ProductSidebar &sidebar() const { return *m_sidebar; }
    FakeUpdaterCoordinator &updater() { return m_updater; }
    const QString &settingsSearch() const { return m_settingsSearch; }

private:
    ProductSession &m_session;
    QString m_settingsSearch;
    FakeUpdaterCoordinator m_updater { { .hasAvailableUpdate = true } };
    ProductSidebar *m_sidebar;
};
