// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutDialog.h"

#include <QuorvantisPlatform/desktop/UrlOpener.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

// Builds a window of fixed width whose credits are rich text made from its palette. The
// constructor fills them through showCredits(), and changeEvent() calls that again when the
// palette changes, so the colour written into the markup follows the appearance. A click on a link
// goes to the opener, not to the label's own handling.
AboutDialog::AboutDialog(const QString &version, UrlOpener *opener, QWidget *parent)
    : QDialog(parent)
    , m_name(new QLabel(ProductIdentity::displayName()))
    , m_version(new SecondaryLabel(versionText(version)))
    , m_credits(new QLabel)
{
    setWindowTitle(QStringLiteral("About ") + ProductIdentity::displayName());
    setModal(false);

    auto *icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignHCenter);
    // Without a window icon the label is hidden, and the layout then leaves no gap above the name.
    icon->setHidden(QApplication::windowIcon().isNull());
    m_name->setFont(productFont(17, QFont::Bold));
    m_name->setAlignment(Qt::AlignHCenter);
    m_version->setAlignment(Qt::AlignHCenter);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_credits->setTextFormat(Qt::RichText);
    m_credits->setWordWrap(true);
    m_credits->setAlignment(Qt::AlignHCenter);
    m_credits->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With this on, the label would open the link itself and linkActivated would not be emitted,
    // so the opener would not see the click.
    m_credits->setOpenExternalLinks(false);
    showCredits();
    connect(m_credits, &QLabel::linkActivated, this, [opener](const QString &link) {
        if (opener)
            opener->open(QUrl(link));
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->setCenterButtons(true);
    // accept() hides the window without deleting it; ApplicationDelegate::showAbout() finds it not
    // visible and builds a new one.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addWidget(m_name);
    layout->addWidget(m_version);
    layout->addSpacing(4);
    layout->addWidget(m_credits);
    layout->addSpacing(4);
    layout->addWidget(buttons);
    setFixedWidth(360);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
}

QString AboutDialog::versionText(const QString &version)
{
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("unknown") : version);
}

void AboutDialog::changeEvent(QEvent *event)
{
    // Another appearance: the credits' text colour is part of their markup.
    if (event->type() == QEvent::PaletteChange)
        showCredits();
    QDialog::changeEvent(event);
}

// Reads palette() at the time of the call, so it must run again after each palette change. The
// visible text and the accessible name are set together from the same markup and cannot drift
// apart.
void AboutDialog::showCredits()
{
    const QString credits = ProductIdentity::aboutCredits(palette());
    m_credits->setText(credits);
    // Screen readers read the line as it stands, without its markup.
    QTextDocument plain;
    plain.setHtml(credits);
    m_credits->setAccessibleName(plain.toPlainText());
}
