// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AutoSubmitKeyBinding.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QHash>
#include <QWidget>

class AutoSubmitRow;
class QPushButton;
class QVBoxLayout;
class ViewRefresh;

// The content of the "Auto-submit" settings group: the explanation, one row per rule of the
// published preferences in code-point order of the ids, each after a divider, a divider, and
// "Add application…", disabled at the most rules the document may hold. Every change goes through
// the session's preference write path; the rows follow the published rules at every refresh, with
// each application's name read afresh.
class AutoSubmitSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static const QString explanation;

    // `context` gives the installed applications and the chooser.
    AutoSubmitSettingsView(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    // Asks for an application on a later turn (startModalLater); a new one is added with `off`,
    // one with a rule keeps it, and the preferences are applied either way. A cancelled choice, a
    // file that is no application or an id failing the rule changes nothing and says nothing.
    void addApplication();
    AutoSubmitKeyBinding binding(const QString &bundleIdentifier) const;
    // The installed application's name, else the id itself.
    QString applicationName(const QString &bundleIdentifier) const;

    // The rows as shown, in order.
    QList<AutoSubmitRow *> rows() const;
    QPushButton &addButton() const { return *m_add; }

protected:
    bool event(QEvent *event) override;

private:
    void refresh();
    // Tab goes through the rows in their order, then to the add button.
    void applyTabOrder();
    void remove(const QString &bundleIdentifier);
    AutoSubmitRow *makeRow(const QString &bundleIdentifier);

    ProductSession &m_session;
    ViewContext m_context;
    QVBoxLayout *m_rowsLayout;
    // The rows by id, and their ids in the order shown.
    QHash<QString, AutoSubmitRow *> m_rows;
    QStringList m_order;
    QPushButton *m_add;
    ViewRefresh *m_refresh;
};
