// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsPickerRow.h"

#include "SettingsPicker.h"

#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

// Lays out a label and a picker and keeps the picker on the stored choice. A choice goes to the
// `choose` callback, and the refresh requested after it asks `current` for the index again; a
// change of the session leads to the same refresh. The stored value thus decides what is shown,
// not the picker's own index.
SettingsPickerRow::SettingsPickerRow(ProductSession &session, const QString &label, const QString &pickerName,
                                     const QStringList &titles, std::function<int()> current,
                                     std::function<void(int)> choose, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(label))
    , m_picker(new SettingsPicker)
    , m_current(std::move(current))
{
    m_picker->addItems(titles);
    m_picker->setAccessibleName(pickerName);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setFixedHeight(pickerFrameHeight);
    m_picker->setMaximumWidth(pickerFrameWidth);
    // The picker at its own width, right-aligned in its frame.
    auto *frame = new QWidget;
    frame->setFixedSize(pickerFrameWidth, pickerFrameHeight);
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addStretch(1);
    frameLayout->addWidget(m_picker);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(frame, 0, Qt::AlignVCenter);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    // activated comes from the user's choices, not from setCurrentIndex(), so a refresh can't
    // store anything.
    connect(m_picker, &QComboBox::activated, this, [choose = std::move(choose), refresher](int index) {
        choose(index);
        // Requested here too, because a choice that leaves the session unchanged may bring no
        // signal to turn the picker back.
        refresher->request();
    });
    refresher->watch(&session, &ProductSession::changed);
    refresh();
}

void SettingsPickerRow::refresh()
{
    const QSignalBlocker quiet(m_picker);
    // An index of -1 leaves the picker without a current choice, as when the stored value matches
    // none of the row's choices.
    m_picker->setCurrentIndex(m_current());
}
