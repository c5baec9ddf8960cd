// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreferenceBinding.h"

#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class SettingsPicker;

// A settings row with a menu picker: the label, a flexible space and the picker, right-aligned in
// a 155 px frame 24 px high, the row 14 px from every edge. The picker is named by `pickerName`
// (the label unless a row says otherwise) and shows its choices' titles in order; it shows the
// stored choice at every refresh, so a refused change turns it back.
class SettingsPickerRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int pickerFrameWidth = 155;
    static constexpr int pickerFrameHeight = 24;

    // `current` answers the index of the stored choice (-1: none of them); `choose` stores one.
    SettingsPickerRow(ProductSession &session, const QString &label, const QString &pickerName, const QStringList &titles,
                      std::function<int()> current, std::function<void(int)> choose, QWidget *parent = nullptr);

    // The row of one preference field whose choices are (title, stored value) pairs.
    template<typename Value>
    static SettingsPickerRow *forPreference(ProductSession &session, const QString &label, const QString &pickerName,
                                            const QList<std::pair<QString, Value>> &choices, Value ProductPreferences::*field)
    {
        const PreferenceBinding<Value> binding(session, field);
        QStringList titles;
        for (const auto &choice : choices)
            titles.append(choice.first);
        return new SettingsPickerRow(
            session, label, pickerName, titles,
            [binding, choices] {
                for (qsizetype index = 0; index < choices.size(); ++index) {
                    if (choices[index].second == binding.get())
                        return int(index);
                }
                return -1;
            },
            [binding, choices](int index) { binding.set(choices[index].second); });
    }

    QLabel &label() const { return *m_label; }
    SettingsPicker &picker() const { return *m_picker; }

private:
    void refresh();

    QLabel *m_label;
    SettingsPicker *m_picker;
    std::function<int()> m_current;
};
