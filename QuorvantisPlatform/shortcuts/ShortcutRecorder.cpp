// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortcutRecorder.h"
#include "KeySymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QToolButton>

// Lets the user replace one stored key combination by pressing it, with the key field's focus as
// the switch. An event filter on the field turns focus changes into suspend() and resume() of the
// shared shortcuts, and hands key presses to takeChord() instead of the field. A chord that
// converts is stored under the recorder's name, then shown and reported through onChange. What the
// field displays is always read back from the store, so it follows what was kept and not what was
// pressed.
ShortcutRecorder::ShortcutRecorder(GlobalShortcuts &shortcuts, QString name, const QString &accessibleName,
    QWidget *parent)
    : QWidget(parent)
    , m_shortcuts(shortcuts)
    , m_name(std::move(name))
    , m_field(new QKeySequenceEdit(this))
    , m_clear(new QToolButton(this))
{
    m_field->setAccessibleName(accessibleName);
    // The field's own line edit is what assistive technologies meet inside it.
    if (auto *edit = m_field->findChild<QLineEdit *>())
        edit->setAccessibleName(accessibleName);
    m_field->installEventFilter(this);
    m_clear->setText(tr("Clear"));
    m_clear->setAccessibleName(tr("Clear %1").arg(accessibleName));
    m_clear->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_clear);
    setFocusProxy(m_field);
    connect(m_clear, &QToolButton::clicked, this, &ShortcutRecorder::clear);
    showStored();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // A recorder destroyed while its field has the focus must still pair its suspend() with a
    // resume(). Otherwise this does nothing.
    setListening(false);
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        setListening(true);
        break;
    case QEvent::FocusOut:
        setListening(false);
        showStored();
        break;
    case QEvent::KeyPress:
        // The field only shows the combination: one chord is taken here, before the field would
        // collect several.
        return takeChord(*static_cast<QKeyEvent *>(event));
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ShortcutRecorder::takeChord(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true; // a modifier alone is no chord yet
    case Qt::Key_Tab:
        // The press is swallowed, so the usual Tab handling never sees it and the focus has to be
        // moved by hand.
        m_clear->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Backtab:
        focusPreviousStop();
        return true;
    case Qt::Key_Escape:
        m_clear->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        break;
    }
    const std::optional<KeyCombination> combination = keyCombinationFromQt(event.keyCombination());
    // A refused chord ends the listening too, and the field shows the stored combination again.
    m_clear->setFocus(Qt::OtherFocusReason);
    if (!combination)
        return true;
    // The focus move above sends the field a FocusOut, so eventFilter() has resumed the shortcuts
    // and shown the old combination by now. That is why showStored() runs again after storing.
    m_shortcuts.setCombination(m_name, combination);
    showStored();
    if (onChange)
        onChange(combination);
    return true;
}

// Shift+Tab leaves the field as it leaves any other: to the previous widget that takes the focus.
void ShortcutRecorder::focusPreviousStop()
{
    // The focus chain is a ring: coming back to the field means that no other widget can take the
    // focus, and it stays where it is.
    for (QWidget *widget = m_field->previousInFocusChain(); widget && widget != m_field;
         widget = widget->previousInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(Qt::BacktabFocusReason);
            return;
        }
    }
}

void ShortcutRecorder::showStored()
{
    const std::optional<KeyCombination> stored = m_shortcuts.combination(m_name);
    // The field is empty both when nothing is stored and when the stored keysym has no Qt key.
    const std::optional<QKeyCombination> chord = stored ? qtKeyCombination(*stored) : std::nullopt;
    m_field->setKeySequence(chord ? QKeySequence(*chord) : QKeySequence());
}

void ShortcutRecorder::clear()
{
    m_shortcuts.setCombination(m_name, std::nullopt);
    showStored();
    if (onChange)
        onChange(std::nullopt);
}

void ShortcutRecorder::setListening(bool listening)
{
    // Keeps suspend() and resume() strictly paired, however often a focus event or the destructor
    // asks for the same state.
    if (m_listening == listening)
        return;
    m_listening = listening;
    if (listening)
        m_shortcuts.suspend();
    else
        m_shortcuts.resume();
}
