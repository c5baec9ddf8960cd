// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingActions.h"

#include "RecordingActionMenu.h"

#include <QuorvantisViews/controls/RecordingMoreSymbol.h>

#include <QHBoxLayout>
#include <QToolButton>

// Wraps a RecordingActionMenu in its button form and pins wrapper and button to the same size. The
// menu starts without a parent and is adopted when the layout takes it. The button exists only in
// the menu presentation, which is why menuButton() can be used here unchecked.
RecordingActions::RecordingActions(ProductSession &session, RecordingItem item, bool includesTranscriptOptions,
                                   int controlHeight, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_menu(new RecordingActionMenu(session, std::move(item), RecordingActionMenu::Presentation::menu,
                                     includesTranscriptOptions, new RecordingMoreSymbol(controlHeight, context)))
{
    setFixedSize(width, controlHeight);
    m_menu->menuButton()->setFixedSize(width, controlHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_menu, 0, Qt::AlignCenter);
}
