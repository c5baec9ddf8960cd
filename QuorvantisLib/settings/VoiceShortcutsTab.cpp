// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceShortcutsTab.h"

#include "SettingsControls.h"

#include <QuorvantisLib/intent/VoiceShortcuts.h>

#include <QuorvantisPlatform/symbols/SymbolTable.h>

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One shortcut's row: its trigger in bold over its text, which shows on at most two lines.
QWidget *shortcutRow(const VoiceShortcut &shortcut)
{
    // Made without a parent; setItemWidget() in refreshList() hands it to the list.
    auto *row = new QWidget;
    auto *trigger = new QLabel(shortcut.trigger, row);
    QFont bold = trigger->font();
    bold.setBold(true);
    trigger->setFont(bold);
    // Shortcut texts are typed by the user, so something like <b> must show as typed and not be
    // taken for markup.
    trigger->setTextFormat(Qt::PlainText);
    QLabel *content = secondaryCaption(row, shortcut.content);
    content->setTextFormat(Qt::PlainText);
    content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Measured with the caption's own reduced font: a line spacing of 14 caps the text at 28
    // pixels. Longer text is cut off at the bottom, which is why it is aligned to the top.
    content->setMaximumHeight(2 * QFontMetrics(content->font()).lineSpacing());
    content->setObjectName(QStringLiteral("shortcutContent"));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(trigger);
    layout->addWidget(content);
    return row;
}

QWidget *emptyState(QWidget *parent)
{
    auto *state = new QWidget(parent);
    auto *symbol = new QLabel(state);
    const int size = 2 * QFontMetrics(state->font()).height();
    symbol->setPixmap(symbolIcon(u"text.badge.star").pixmap(QSize(size, size), state->devicePixelRatioF()));
    // A disabled label draws its pixmap greyed, which suits the muted caption below it.
    symbol->setEnabled(false);
    symbol->setAlignment(Qt::AlignCenter);
    QLabel *notice = secondaryCaption(state, QStringLiteral("No voice shortcuts yet"));
    notice->setAlignment(Qt::AlignCenter);
    auto *stack = new QVBoxLayout(state);
    stack->setSpacing(8);
    // This stretch and the one at the end keep the symbol and the notice centred vertically.
    stack->addStretch();
    stack->addWidget(symbol);
    stack->addWidget(notice);
    stack->addStretch();
    return state;
}

}

// The fields, the button and the list are created in the order in which Tab goes through them. The
// list and the button start out right because both refresh methods run once at the end.
VoiceShortcutsTab::VoiceShortcutsTab(VoiceShortcuts &shortcuts, QWidget *parent)
    : QWidget(parent)
    , m_shortcuts(shortcuts)
    , m_trigger(titledField(QStringLiteral("Trigger phrase"), this))
    , m_content(titledField(QStringLiteral("Text to insert"), this))
    , m_add(new QPushButton(QStringLiteral("Add"), this))
    , m_body(new QStackedWidget(this))
    , m_list(new QListWidget(this))
{
    auto *entry = new QHBoxLayout;
    entry->setSpacing(8);
    entry->setContentsMargins(12, 12, 12, 12);
    entry->addWidget(m_trigger);
    entry->addWidget(m_content);
    entry->addWidget(m_add);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    m_list->setAccessibleName(QStringLiteral("Voice shortcuts"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // The list's context menu is built from its actions, so one action serves both the menu and
    // the keys.
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *remove = new QAction(QStringLiteral("Delete"), m_list);
    remove->setShortcuts({ QKeySequence::Delete, QKeySequence(Qt::Key_Backspace) });
    // The keys work only while the list itself has the focus, so Backspace in the two text fields
    // still edits their text.
    remove->setShortcutContext(Qt::WidgetShortcut);
    m_list->addAction(remove);
    // The order of the pages matters: refreshList() selects the notice as 0 and the list as 1.
    m_body->addWidget(emptyState(m_body));
    m_body->addWidget(m_list);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(entry);
    layout->addWidget(divider);
    layout->addWidget(m_body, 1);

    connect(m_trigger, &QLineEdit::textChanged, this, &VoiceShortcutsTab::refreshAdd);
    connect(m_content, &QLineEdit::textChanged, this, &VoiceShortcutsTab::refreshAdd);
    connect(m_add, &QPushButton::clicked, this, &VoiceShortcutsTab::add);
    connect(remove, &QAction::triggered, this, &VoiceShortcutsTab::deleteSelected);
    // The list is rebuilt only from this signal after construction; add() and deleteSelected()
    // change the store and leave the rows alone.
    connect(&m_shortcuts, &VoiceShortcuts::changed, this, &VoiceShortcutsTab::refreshList);
    refreshList();
    refreshAdd();
}

QString VoiceShortcutsTab::newTrigger() const
{
    return m_trigger->text();
}

QString VoiceShortcutsTab::newContent() const
{
    return m_content->text();
}

void VoiceShortcutsTab::add()
{
    // The button is disabled in this case, but the method is public and checks for itself. Only
    // empty text is refused; a single space counts as text.
    if (m_trigger->text().isEmpty() || m_content->text().isEmpty())
        return;
    m_shortcuts.add(m_trigger->text(), m_content->text());
    // Clearing the fields emits textChanged, through which refreshAdd() disables the button again.
    m_trigger->clear();
    m_content->clear();
}

void VoiceShortcutsTab::deleteSelected()
{
    // The rows are collected before the store is touched, because its change signal rebuilds the
    // list and drops the selection.
    QList<qsizetype> offsets;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        offsets.append(index.row());
    if (offsets.isEmpty())
        return;
    // The selection comes in no particular order, so rows 4 and 1 are passed as 1, 4. They go in
    // one call, since the offsets all refer to the list as it stands before the deletion.
    std::sort(offsets.begin(), offsets.end());
    m_shortcuts.deleteAt(offsets);
}

void VoiceShortcutsTab::refreshList()
{
    const QList<VoiceShortcut> &shortcuts = m_shortcuts.shortcuts();
    // Read before clear(), which leaves the list without a current row.
    const int current = m_list->currentRow();
    m_list->clear();
    // One row per shortcut, in the store's order, is what lets deleteSelected() use row numbers as
    // store offsets.
    for (const VoiceShortcut &shortcut : shortcuts) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::AccessibleTextRole, shortcut.trigger);
        item->setData(Qt::AccessibleDescriptionRole, shortcut.content);
        QWidget *row = shortcutRow(shortcut);
        // The list does not size a row by its widget, so the height has to be given to the item.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    // Keeps the keyboard position near where it was: after the last of five rows is deleted, 4 is
    // clamped to 3, and -1 becomes 0. An empty list is left out because the upper bound would fall
    // below the lower. NoUpdate moves the current row without selecting it.
    if (!shortcuts.isEmpty())
        m_list->setCurrentRow(std::clamp(current, 0, int(shortcuts.size()) - 1), QItemSelectionModel::NoUpdate);
    m_body->setCurrentIndex(shortcuts.isEmpty() ? 0 : 1);
}

void VoiceShortcutsTab::refreshAdd()
{
    // Uses the same condition as the check in add(); the two must stay alike, or an enabled button
    // could do nothing.
    m_add->setEnabled(!m_trigger->text().isEmpty() && !m_content->text().isEmpty());
}
