// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductNoticeAlert.h"

#include "NoticeAccessibility.h"

// An invisible child of the window whose accessible name carries the text to be spoken.
ProductNoticeAlert::ProductNoticeAlert(QWidget &window)
    : QWidget(&window)
{
    installNoticeAccessibility();
    setObjectName(QStringLiteral("noticeAlert"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    // Hidden until its first announcement, which shows it.
    hide();
}

void ProductNoticeAlert::announce(const QString &text)
{
    setAccessibleName(text);
    // Showing an element that is already visible changes nothing, so it is hidden first.
    hide();
    show();
}
