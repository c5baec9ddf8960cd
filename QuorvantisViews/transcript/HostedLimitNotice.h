// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The transcript page's notice that the hosted service cut the transcript at the account's limit:
// "Hosted limit reached", the explanation, and "Account & billing" when the account can be
// managed, on an orange 7 % panel of radius 8.
class HostedLimitNotice final : public QWidget {
    Q_OBJECT

public:
    explicit HostedLimitNotice(QWidget *parent = nullptr);

    // The explanation; whether the account button shows and may be pressed.
    void present(const QString &explanation, bool canManageAccount, bool accountEnabled);

    QLabel &explanationLabel() const { return *m_explanation; }
    QPushButton &accountButton() const { return *m_account; }

Q_SIGNALS:
    void accountRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_explanation;
    QPushButton *m_account;
};
