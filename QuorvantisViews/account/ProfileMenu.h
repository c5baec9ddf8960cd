// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/account/HostedAccountRestoration.h>
#include <QuorvantisViews/toolkit/AccessibleGroup.h>

#include <functional>

class AccountPlanLabel;
class AccountUsageRow;
class Avatar;
class ProductSession;
class ProfileMenuRow;
class QLabel;
class QSpacerItem;
class TintedSymbolCache;
struct ViewContext;

// The profile card the sidebar's profile button opens, 204 px wide, one accessible group
// "Account menu" whose rows stay reachable: who is signed in with the plan, the usage row,
// "Account & billing" (only with the session's manageAccount hook; disabled while a capture runs),
// "Settings", "Keyboard shortcuts", "Help & feedback" and the account row ("Sign out", "Retry
// connection" or "Sign in"). Every row that changes the page or starts an account operation closes
// the menu. The root view places it and draws its surface.
class ProfileMenu final : public AccessibleGroup {
    Q_OBJECT

public:
    static constexpr int cardWidth = 204;

    // The last row of the card.
    enum class AccountRow { signOut, retryConnection, signIn };
    static AccountRow accountRow(bool isSignedIn, HostedAccountRestoration::Case restoration);
    static QString title(AccountRow row);
    static QString symbol(AccountRow row);

    ProfileMenu(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    // The rows in their order, the hidden "Account & billing" included.
    QList<ProfileMenuRow *> rows() const;
    ProfileMenuRow &accountBillingRow() const { return *m_accountBilling; }
    ProfileMenuRow &accountRow() const { return *m_accountRow; }
    AccountUsageRow &usageRow() const { return *m_usage; }
    AccountPlanLabel &planLabel() const { return *m_plan; }
    QString displayedName() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // A row of the card running `action`.
    ProfileMenuRow *row(const QString &title, const QString &symbol, std::function<void()> action);
    void present();
    void actOnAccount();

    ProductSession &m_session;
    TintedSymbolCache &m_symbols;
    Avatar *m_avatar;
    QLabel *m_name;
    AccountPlanLabel *m_plan;
    AccountUsageRow *m_usage;
    QList<QSpacerItem *> m_dividers;
    ProfileMenuRow *m_accountBilling;
    QList<ProfileMenuRow *> m_rows;
    ProfileMenuRow *m_accountRow;
    AccountRow m_shownAccountRow = AccountRow::signIn;
};
