// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QWidget>

class ProductSession;
class RecordingActions;
class RecordingOpenButton;
struct ViewContext;

// One recording of the Library list: the wide open button, which shows the recording's transcript
// page and offers the recording's actions as its context menu, and 12 px after it the recording's
// actions button. The row paints the open button's focus
// ring (radius 8, 6 px outside its label), so it reaches `ringMargin` past the list's content edges
// on both sides.
class RecordingRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int ringMargin = 6;

    RecordingRow(ProductSession &session, const RecordingItem &item, const ViewContext &context,
                 QWidget *parent = nullptr);

    const QString &recordingId() const { return m_recordingId; }
    // Shows the same recording as it is now (renamed, transcribed, …).
    void setItem(const RecordingItem &item);
    RecordingOpenButton &openButton() const { return *m_open; }
    RecordingActions &actions() const { return *m_actions; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_recordingId;
    RecordingOpenButton *m_open;
    RecordingActions *m_actions;
};
