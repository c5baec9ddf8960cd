// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutoSubmitSettingsView.h"

#include "ApplicationChooser.h"
#include "AutoSubmitRow.h"
#include "SettingsPicker.h"

#include <QuorvantisPlatform/desktop/InstalledApplications.h>
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/ModalStart.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Lists the applications that have an auto-submit rule and lets the user add, change and remove
// them. The session's preferences are the one source of the rules: every action writes there and
// then requests a refresh, which brings the rows into line with what is published. m_order holds
// the ids in display order and m_rows the row of each, and both change only in refresh. The
// session and the services in the context are used throughout the view's life and must outlive it.
const QString AutoSubmitSettingsView::explanation = QStringLiteral(
    "After a verified paste, use the submit key you choose for that app. If the field cannot be verified or "
    "focus changes, the text stays unsent.");

AutoSubmitSettingsView::AutoSubmitSettingsView(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
    , m_rowsLayout(new QVBoxLayout)
    , m_add(new QPushButton(QStringLiteral("Add application\u2026")))
    , m_refresh(new ViewRefresh(*this, [this] { refresh(); }))
{
    auto *text = new SecondaryLabel(explanation);
    text->setFont(productFont(ProductMetrics::metadata));
    text->setWordWrap(true);
    text->setContentsMargins(padding, padding, padding, padding);
    // The rows bring their own padding and divider, so the list adds no margins or gaps.
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_add->setObjectName(QStringLiteral("addApplication"));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(padding, padding, padding, padding);
    footer->addStretch(1);
    footer->addWidget(m_add);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(text);
    layout->addLayout(m_rowsLayout);
    layout->addWidget(new ProductDivider);
    layout->addLayout(footer);

    connect(m_add, &QPushButton::clicked, this, &AutoSubmitSettingsView::addApplication);
    m_refresh->watch(&m_session, &ProductSession::changed);
    // Fills the list at once; later refreshes follow the session's signal or a request.
    refresh();
}

void AutoSubmitSettingsView::addApplication()
{
    startModalLater(*this, [this] {
        // The view can be destroyed while the modal chooser is open, so nothing of it may be
        // touched afterwards until this pointer has been checked.
        const QPointer<AutoSubmitSettingsView> alive(this);
        const std::optional<QString> file = m_context.applicationChooser->chooseApplication(*this);
        if (!alive || !file)
            return;
        const std::optional<QString> id = m_context.installedApplications->applicationId(*file);
        // A file that yields no application id, or one the settings do not admit, ends here
        // without any change to the rules.
        if (!id || !AutoSubmitSettings::validBundleIdentifier(*id))
            return;
        m_session.updatePreferences([&id](ProductPreferences &preferences) {
            // Choosing an application that is already listed keeps its key; without this test its
            // rule would fall back to off. A new one starts as off until the user picks a key.
            if (!preferences.autoSubmitRules.contains(*id))
                preferences.autoSubmitRules.insert(*id, ProductSubmitKey::off);
        });
        // Requested whether or not the write was accepted, so the rows show the published rules
        // either way.
        m_refresh->request();
    });
}

AutoSubmitKeyBinding AutoSubmitSettingsView::binding(const QString &bundleIdentifier) const
{
    return AutoSubmitKeyBinding(m_session, bundleIdentifier);
}

// An application that is not found, for example one uninstalled since, is listed under its id, so
// its rule can still be seen and removed.
QString AutoSubmitSettingsView::applicationName(const QString &bundleIdentifier) const
{
    return m_context.installedApplications->name(bundleIdentifier).value_or(bundleIdentifier);
}

// Follows m_order, so the result is in the order on screen.
QList<AutoSubmitRow *> AutoSubmitSettingsView::rows() const
{
    QList<AutoSubmitRow *> rows;
    for (const QString &id : m_order)
        rows.append(m_rows.value(id));
    return rows;
}

void AutoSubmitSettingsView::remove(const QString &bundleIdentifier)
{
    m_session.updatePreferences(
        [&bundleIdentifier](ProductPreferences &preferences) { preferences.autoSubmitRules.remove(bundleIdentifier); });
    m_refresh->request();
}

AutoSubmitRow *AutoSubmitSettingsView::makeRow(const QString &bundleIdentifier)
{
    // Both actions capture the id by value, since they are called long after this function's
    // argument has gone.
    return new AutoSubmitRow(bundleIdentifier,
                                  { .choose =
                                        [this, bundleIdentifier](ProductSubmitKey key) {
                                            binding(bundleIdentifier).set(key);
                                            // The picker already shows the user's choice at this
                                            // point; the refresh sets it to the published key,
                                            // which differs if the write was refused.
                                            m_refresh->request();
                                        },
                                    .remove = [this, bundleIdentifier] { remove(bundleIdentifier); } },
                                  *m_context.symbols);
}

bool AutoSubmitSettingsView::event(QEvent *event)
{
    // Moving the view into another window can leave rows made meanwhile after the add button in
    // the window's focus chain; the order is set again whenever the view comes on screen.
    if (event->type() == QEvent::Show)
        applyTabOrder();
    return QWidget::event(event);
}

// Chains each row's picker and remove button in list order and ends at the add button. With rows a
// and b, Tab goes picker a, remove a, picker b, remove b, add. Without rows nothing is set.
void AutoSubmitSettingsView::applyTabOrder()
{
    QWidget *previous = nullptr;
    for (const QString &id : m_order) {
        AutoSubmitRow *row = m_rows.value(id);
        for (QWidget *control : { static_cast<QWidget *>(&row->picker()), static_cast<QWidget *>(&row->removeButton()) }) {
            if (previous)
                setTabOrder(previous, control);
            previous = control;
        }
    }
    if (previous)
        setTabOrder(previous, m_add);
}

void AutoSubmitSettingsView::refresh()
{
    const AutoSubmitRules &rules = m_session.preferences().autoSubmitRules;
    // QMap orders its keys by UTF-16 code units, which for the ASCII ids the rule admits is
    // code-point order.
    const QStringList order = rules.keys();
    // Rows are rebuilt only when the set of ids changes; a changed key alone leaves the widgets,
    // and with them the keyboard focus, in place.
    if (order != m_order) {
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (!rules.contains(it.key())) {
                // Deleting the row also takes it out of the layout. The iterator then continues
                // from what erase returns, as the erased one is no longer valid.
                delete it.value();
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
        for (const QString &id : order) {
            // A reference into the map: a new id gets a null entry here, which the next lines fill
            // with the row they make.
            AutoSubmitRow *&row = m_rows[id];
            if (!row)
                row = makeRow(id);
            // Taking each row out and appending it again puts the layout in order. If a and c are
            // shown and b is added, a goes to the end, then b, then c, which leaves a, b, c.
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->addWidget(row);
        }
        // Must be set before applyTabOrder, which walks m_order.
        m_order = order;
        applyTabOrder();
    }
    // Done at every refresh, so a changed key or name reaches rows that were kept. By now m_order
    // equals the rules' keys, so each id has both a row and a rule.
    for (const QString &id : m_order)
        m_rows.value(id)->present(applicationName(id), rules.value(id));
    // Adding is blocked once the maximum is reached and possible again after a removal.
    m_add->setEnabled(rules.size() < AutoSubmitSettings::maximumApplications);
}
