// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/RecordingItem.h>

#include <QWidget>

class ProductSession;
class RecordingActionMenu;
struct ViewContext;

// The "more" button of a Library recording: its action menu as a button labelled with the
// "ellipsis.circle" symbol, 28 pixels wide and `controlHeight` high (28 in Library rows, 24 in
// the toolbar). With `includesTranscriptOptions` (the transcript page) the menu starts with
// "Show timestamps".
class RecordingActions final : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 28;

    RecordingActions(ProductSession &session, RecordingItem item, bool includesTranscriptOptions, int controlHeight,
                     const ViewContext &context, QWidget *parent = nullptr);

    RecordingActionMenu &menu() const { return *m_menu; }

private:
    RecordingActionMenu *m_menu;
};
