// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpPageWarmUp.h"

#include "HelpText.h"
#include "ProductHelpPage.h"

#include <QScrollBar>
#include <QWidget>

// Builds a help page that stays hidden and asks its paragraphs for their sizes, so that the
// answers land in HelpText's store. A single-shot timer drives it: the first shot only builds the
// page, later ones measure one paragraph each, and the last also deletes the page and schedules
// this object's deletion. The session and page area must outlive it.
HelpPageWarmUp::HelpPageWarmUp(ProductSession &session, const ViewContext &context, const QWidget &pageArea, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_context(context)
    , m_pageArea(pageArea)
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(startDelayMs);
    connect(&m_turn, &QTimer::timeout, this, &HelpPageWarmUp::measureNext);
    m_turn.start();
}

HelpPageWarmUp::~HelpPageWarmUp() = default;

void HelpPageWarmUp::measureNext()
{
    if (!m_page) {
        m_page = std::make_unique<ProductHelpPage>(m_session, m_context);
        m_left = m_page->findChildren<HelpText *>();
        m_scrollBarWidth = m_page->findChild<QScrollBar *>()->sizeHint().width();
    } else if (!m_left.isEmpty()) {
        HelpText &text = *m_left.takeFirst();
        text.sizeHint();
        text.minimumSizeHint();
        // The width of the page's column in the page area, with and without the scroll bar beside it.
        for (const int viewport : { m_pageArea.width(), m_pageArea.width() - m_scrollBarWidth }) {
            // A viewport of 600 px gives the text 600 - 48 = 552 px; from 658 px on it stays at
            // 610.
            const int column = std::min(viewport, ProductHelpPage::maximumColumnWidth + 2 * ProductHelpPage::sideInset);
            text.heightForWidth(column - 2 * ProductHelpPage::sideInset);
        }
    }
    if (m_left.isEmpty()) {
        m_page.reset();
        deleteLater();
        return;
    }
    m_turn.setInterval(0);
    m_turn.start();
}
