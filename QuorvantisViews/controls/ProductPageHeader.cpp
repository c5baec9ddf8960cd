// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPageHeader.h"

#include "PlainButtonRings.h"
#include "ProductPlainButton.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kTitleSize = 17;
constexpr int kSideInset = 24;
constexpr int kItemSpacing = 12;
constexpr int kMinimumSpace = 12;
constexpr qreal kHeaderRingRadius = 4;
constexpr int kHeaderRingOutset = 3;

// The row of the title and the actions. A plain button among the actions (an icon alone, such as
// the Library's refresh) draws no focus ring of its own: the row draws it around the button.
class PageHeaderRow final : public QWidget {
public:
    explicit PageHeaderRow(const QList<QWidget *> &actions)
    {
        for (QWidget *action : actions) {
            if (auto *button = qobject_cast<ProductPlainButton *>(action))
                m_rings.add(button);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_rings.paint(painter);
    }

private:
    PlainButtonRings m_rings { *this, FocusRingShape::roundedRectangle(kHeaderRingRadius), kHeaderRingOutset };
};
}

ProductPageHeader::ProductPageHeader(const QString &title, const QList<QWidget *> &actions, const ViewContext &context,
                                     QWidget *parent)
    : QWidget(parent)
    , m_title(new ElidedSelectableLabel)
{
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(productFont(kTitleSize, QFont::DemiBold));
    m_title->setFullText(title);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(kSideInset, 0, kSideInset, 0);
    row->setSpacing(kItemSpacing);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    // A box layout spaces the items around a spacer once, not on each side of it: the spacer
    // itself carries the other 12 px.
    row->addSpacerItem(new QSpacerItem(kMinimumSpace + kItemSpacing, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (QWidget *action : actions)
        row->addWidget(action, 0, Qt::AlignVCenter);
    auto *rowWidget = new PageHeaderRow(actions);
    rowWidget->setFixedHeight(rowHeight);
    rowWidget->setLayout(row);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(rowWidget);
    if (context.noticeSession) {
        m_noticeArea = new ProductNoticeArea(*context.noticeSession, false, 0, context);
        layout->addWidget(m_noticeArea);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
