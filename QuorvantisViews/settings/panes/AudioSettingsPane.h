// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class MeterView;
class ProductSession;
class QPushButton;
class SecondaryLabel;

// The Audio settings pane: the recorder's microphone (always the desktop's default input), the
// input level meter over the published levels, and the way to the desktop's sound settings.
class AudioSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int meterWidth = 130;
    static constexpr int meterHeight = 24;

    AudioSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    SecondaryLabel &microphoneName() const { return *m_microphone; }
    MeterView &meter() const { return *m_meter; }
    QPushButton &soundSettingsButton() const { return *m_soundSettings; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    ProductSession &m_session;
    SecondaryLabel *m_microphone;
    MeterView *m_meter;
    QPushButton *m_soundSettings;
};
