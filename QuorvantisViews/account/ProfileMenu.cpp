// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileMenu.h"

#include "AccountPlanLabel.h"
#include "AccountUsageRow.h"
#include "Avatar.h"
#include "ProfileMenuRow.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ViewContext.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Builds the account card once and then refills it from the session. The constructor lays out the
// header, usage row and action rows, and hands present() to a ViewRefresh that watches the
// session's changed signal. present() rewrites the name, avatar, billing row and account row. The
// account row's case passes from accountRow() through m_shownAccountRow to title(), symbol() and
// actOnAccount(), so the label and the click share one value. The dividers are layout spacers
// whose lines paintEvent() draws.
constexpr int cardPadding = 4;
constexpr int rowSpacing = 2;
constexpr int headerPadding = 8;
constexpr int headerSpacing = 8;
constexpr int dividerPadding = 3;
}

// The order of the tests decides. Signed in with retryAvailable gives signOut, because the first
// test already holds; signed out with retryAvailable gives retryConnection. Signed in with
// signInRequired falls past both tests to signIn, so a lost session is not offered a mere
// sign-out.
ProfileMenu::AccountRow ProfileMenu::accountRow(bool isSignedIn, HostedAccountRestoration::Case restoration)
{
    // A sign-in that was lost is only mended by a new one.
    if (isSignedIn && restoration != HostedAccountRestoration::signInRequired)
        return AccountRow::signOut;
    if (restoration == HostedAccountRestoration::retryAvailable)
        return AccountRow::retryConnection;
    return AccountRow::signIn;
}

QString ProfileMenu::title(AccountRow row)
{
    switch (row) {
    case AccountRow::signOut:
        return QStringLiteral("Sign out");
    case AccountRow::retryConnection:
        return QStringLiteral("Retry connection");
    case AccountRow::signIn:
        return QStringLiteral("Sign in");
    }
    // Each case returns, so getting here is undefined behaviour. A new AccountRow value needs its
    // own case here, in symbol() and in actOnAccount().
    Q_UNREACHABLE();
}

QString ProfileMenu::symbol(AccountRow row)
{
    switch (row) {
    case AccountRow::signOut:
        return QStringLiteral("rectangle.portrait.and.arrow.right");
    case AccountRow::retryConnection:
        return QStringLiteral("arrow.clockwise");
    case AccountRow::signIn:
        return QStringLiteral("person.crop.circle.badge.plus");
    }
    Q_UNREACHABLE();
}

ProfileMenu::ProfileMenu(ProductSession &session, const ViewContext &context, QWidget *parent)
    : AccessibleGroup(QStringLiteral("Account menu"), parent)
    , m_session(session)
    , m_symbols(*context.symbols)
    , m_avatar(new Avatar)
    , m_name(new QLabel)
    , m_plan(new AccountPlanLabel(session.accountUsage()))
    , m_usage(new AccountUsageRow(session.accountUsage(), *context.symbols))
{
    setFixedWidth(cardWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(productFont(ProductMetrics::body));
    auto *card = new QVBoxLayout(this);
    card->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    card->setSpacing(rowSpacing);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(headerPadding, headerPadding, headerPadding, headerPadding);
    header->setSpacing(headerSpacing);
    // The widgets are created without a parent; they become children of the card once their
    // layouts are joined to the one installed on it.
    header->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(2);
    // Keeps a name that contains markup, such as "<b>", from being rendered as rich text.
    m_name->setTextFormat(Qt::PlainText);
    identity->addWidget(m_name);
    identity->addWidget(m_plan);
    header->addLayout(identity, 1);
    card->addLayout(header);
    const auto addDivider = [this, card] {
        // The height is 2 * 3 + 1 = 7 px: a 1 px line with 3 px above and below. The layout owns
        // the spacer; m_dividers only borrows the pointer for painting.
        m_dividers.append(new QSpacerItem(0, 2 * dividerPadding + 1, QSizePolicy::Expanding, QSizePolicy::Fixed));
        card->addSpacerItem(m_dividers.last());
    };
    addDivider();
    card->addWidget(m_usage);

    // row() makes and records a row but does not place it. This one is also kept in a member
    // because present() shows, hides and disables it.
    m_accountBilling = row(QStringLiteral("Account & billing"), QStringLiteral("person.crop.circle"),
                           [this] { m_session.openAccount(); });
    row(QStringLiteral("Settings"), QStringLiteral("gearshape"), [this] { m_session.openSettings(SettingsPage::general); });
    row(QStringLiteral("Keyboard shortcuts"), QStringLiteral("keyboard"),
        [this] { m_session.openSettings(SettingsPage::keyboard); });
    row(QStringLiteral("Help & feedback"), QStringLiteral("questionmark.circle"), [this] {
        m_session.setProfilePresented(false);
        m_session.setPage(ProductPage::help);
    });
    // Places the four rows made so far, in the order they were created. The account row is made
    // after this loop so that the second divider comes before it, which is why it needs its own
    // addWidget().
    for (ProfileMenuRow *menuRow : std::as_const(m_rows))
        card->addWidget(menuRow);
    addDivider();
    m_accountRow = row(title(m_shownAccountRow), symbol(m_shownAccountRow), [this] { actOnAccount(); });
    card->addWidget(m_accountRow);

    auto *refresh = new ViewRefresh(*this, [this] { present(); });
    refresh->watch(&session, &ProductSession::changed);
    // The first fill has to come after both m_accountBilling and m_accountRow are set, since
    // present() dereferences them.
    present();
}

// The returned row has no parent until the caller adds it to the layout. With the menu as the
// connection's context, the action, which captures the menu, cannot run after the menu is
// destroyed.
ProfileMenuRow *ProfileMenu::row(const QString &title, const QString &symbol, std::function<void()> action)
{
    auto *menuRow = new ProfileMenuRow(title, symbol, m_symbols);
    connect(menuRow, &QAbstractButton::clicked, this, std::move(action));
    m_rows.append(menuRow);
    return menuRow;
}

QList<ProfileMenuRow *> ProfileMenu::rows() const
{
    return m_rows;
}

QString ProfileMenu::displayedName() const
{
    return m_name->text();
}

void ProfileMenu::present()
{
    const QString name = m_session.accountDisplayName();
    m_name->setText(name);
    m_avatar->setName(Avatar::shownName(m_session.account().isSignedIn, name));
    // An empty manageAccount hook converts to false, which hides the row; it still stays in
    // m_rows.
    m_accountBilling->setVisible(bool(m_session.manageAccount));
    m_accountBilling->setEnabled(!m_session.snapshot().isBusy());
    // Stored before the row is relabelled, so the title, the symbol and the next click all come
    // from the same case.
    m_shownAccountRow = accountRow(m_session.account().isSignedIn, m_session.hostedAccountRestoration().value());
    m_accountRow->setContent(title(m_shownAccountRow), symbol(m_shownAccountRow));
}

void ProfileMenu::actOnAccount()
{
    // Acts on the case the row shows rather than working it out again, so a session that changed
    // since the last present() cannot turn a click on "Sign out" into something else.
    switch (m_shownAccountRow) {
    case AccountRow::signOut:
        // A refusal becomes the session's error message, which the notice area shows.
        m_session.disconnect();
        m_session.setProfilePresented(false);
        return;
    case AccountRow::retryConnection:
        m_session.setProfilePresented(false);
        // Runs only while the restoration still waits for a retry.
        m_session.retryHostedAccount();
        return;
    case AccountRow::signIn:
        m_session.setProfilePresented(false);
        // The sign-in hook as it is now, none included.
        m_session.authenticate();
        return;
    }
}

void ProfileMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Resolved at each paint, so the lines follow the card's current palette.
    const QColor line = atOpacity(semanticColor(SemanticColor::primary, *this), 0.1);
    for (const QSpacerItem *divider : std::as_const(m_dividers)) {
        const QRect area = divider->geometry();
        // With the card 204 px wide and 4 px margins, a divider's area starts at x = 4 and is 196
        // px wide, so its line starts at x = 12 and is 180 px wide, 3 px below the area's top.
        painter.fillRect(QRect(area.left() + headerPadding, area.top() + dividerPadding, area.width() - 2 * headerPadding, 1),
                         line);
    }
}
