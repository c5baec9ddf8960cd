// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSettingsPage.h"

#include "panes/AccountSettingsPane.h"
#include "panes/AppearanceSettingsPane.h"
#include "panes/AudioSettingsPane.h"
#include "panes/GeneralSettingsPane.h"
#include "panes/KeyboardSettingsPane.h"
#include "panes/TranscriptionSettingsPane.h"

#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/FirstTabStop.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <utility>

// Builds the page frame once and then swaps only the pane inside it. The constructor puts the
// header above a scrolled column and ties refresh() to the session's changes. refresh() compares
// shape() with the shape the current pane was made for; when they differ, makePane() builds the
// replacement and the old pane goes. The busy note and the enabled state are set on each run, with
// or without a swap. The first pane comes from the constructor's own call of refresh(), so m_pane
// is null until then.
ProductSettingsPage::ProductSettingsPage(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
    , m_header(new ProductPageHeader(session.settingsPage().rawValue(), {}, context))
    , m_busyNote(SecondaryLabel::small(QStringLiteral("Finish recording to change settings.")))
    , m_paneContainer(new QWidget)
    , m_footer(new TintedLabel(SemanticColor::tertiary))
{
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
    setFont(productFont(ProductMetrics::body));
    m_footer->setText(footerText());
    m_footer->setFont(productFont(ProductMetrics::metadata));
    auto *paneLayout = new QVBoxLayout(m_paneContainer);
    paneLayout->setContentsMargins(0, 0, 0, 0);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("settingsColumn"));
    // The insets are margins inside the column, so they are added to its limit: 640 + 2 * 24 = 688
    // px leaves 640 px for the pane.
    column->setMaximumWidth(maximumColumnWidth + 2 * sideInset);
    auto *parts = new QVBoxLayout(column);
    parts->setContentsMargins(sideInset, topInset, sideInset, bottomInset);
    parts->setSpacing(columnSpacing);
    parts->addWidget(m_busyNote);
    parts->addWidget(m_paneContainer);
    // This comes on top of the layout's own spacing, so the footer stands 25 + 12 = 37 px below
    // the pane.
    parts->addSpacing(footerSpacing);
    parts->addWidget(m_footer);

    auto *scroll = ProductScrollView::centring(column, *context.desktopSettings);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(scroll, 1);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    refresh();
}

QString ProductSettingsPage::footerText()
{
    // host() drops the scheme and the path, leaving just the server's name.
    return ProductIdentity::displayName() + QStringLiteral("  \u00B7  ") + QUrl(ProductPreferences::defaultAPIBase()).host();
}

// The sign-in state counts only on the account page; elsewhere it stays false. Signing in while
// the audio page is shown leaves the shape equal and the pane in place, while on the account page
// false becomes true and the pane is made again.
ProductSettingsPage::Shape ProductSettingsPage::shape() const
{
    const SettingsPage page = m_session.settingsPage();
    return { page, page == SettingsPage::account && m_session.account().isSignedIn };
}

// The pane is returned without a parent; the caller must put it in the container's layout, which
// makes it the container's child.
QWidget *ProductSettingsPage::makePane(SettingsPage page)
{
    switch (page.value()) {
    case SettingsPage::general:
        return new GeneralSettingsPane(m_session, m_context);
    case SettingsPage::audio:
        return new AudioSettingsPane(m_session, m_context);
    case SettingsPage::transcription:
        return new TranscriptionSettingsPane(m_session, m_context);
    case SettingsPage::keyboard:
        return new KeyboardSettingsPane(m_session, m_context);
    case SettingsPage::appearance:
        return new AppearanceSettingsPane(m_session);
    case SettingsPage::account:
        return new AccountSettingsPane(m_session);
    }
    // Each case returns, so a new settings page needs its own case above: running into this line
    // is undefined behaviour.
    Q_UNREACHABLE();
}

void ProductSettingsPage::refresh()
{
    const Shape now = shape();
    if (m_shape != now) {
        // The keyboard follows to the new pane's first control from the pane that goes, and from
        // anywhere in the window after a move to another pane (a sidebar row, the profile menu),
        // so that a screen reader reads the pane chosen. The old pane goes once the focus is out.
        QWidget *const focus = window()->focusWidget();
        // m_shape still describes the old pane here, and the test of m_pane guards its use: both
        // are empty on the first run. If only the sign-in state changed, the page is equal and the
        // focus moves only if it was inside the old pane.
        const bool keyboardFollows =
            m_pane && (m_pane->isAncestorOf(focus) || (focus && now.page != m_shape->page));
        m_shape = now;
        // makePane() runs before the exchange, then m_pane names the new pane and oldPane owns the
        // previous one. The old pane is deleted at the end of this block, after the focus has
        // moved.
        const std::unique_ptr<QWidget> oldPane(std::exchange(m_pane, makePane(now.page)));
        m_paneContainer->layout()->addWidget(m_pane);
        m_header->title().setFullText(now.page.rawValue());
        if (keyboardFollows) {
            // Shown now rather than on the layout's next turn, so that its controls can take the focus.
            m_pane->show();
            if (QWidget *first = firstTabStop(*m_pane))
                first->setFocus(Qt::TabFocusReason);
        }
    }
    const bool busy = m_session.snapshot().isBusy();
    m_busyNote->setVisible(busy);
    // Set on the container, so that a pane made while the session is busy is disabled as well. An
    // account change disables the pane without showing the note, which speaks only of recording.
    m_paneContainer->setEnabled(!busy && !m_session.isAccountTransitioning());
}
