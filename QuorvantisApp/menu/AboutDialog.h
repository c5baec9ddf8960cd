// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class UrlOpener;

// The application's About window: the icon, the display name, the version and the credits line of
// the current date in the window's text colour, with the maker's link, which `opener` opens. Not
// modal; "OK" (Return or Escape) closes it.
class AboutDialog final : public QDialog {
    Q_OBJECT

public:
    // `opener` must outlive the window.
    AboutDialog(const QString &version, UrlOpener *opener, QWidget *parent = nullptr);

    QLabel &nameLabel() const { return *m_name; }
    QLabel &versionLabel() const { return *m_version; }
    QLabel &creditsLabel() const { return *m_credits; }

    // "Version 1.2.0", or "Version unknown" for a build without one.
    static QString versionText(const QString &version);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showCredits();

    QLabel *m_name;
    QLabel *m_version;
    QLabel *m_credits;
};
