// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

class DesktopSettings;

// The backdrop of the library's own windows, drawn behind their content and clipped to rounded
// corners with a fine light border. Over a compositing desktop it is the translucent glass: the
// window colour at 90 % opacity under a soft light gradient. Without a compositor, or when the
// desktop asks for reduced transparency, it is the opaque window colour, still clipped and
// bordered. Follows the desktop's setting as it changes. Main thread only.
class RecordingGlassBackground final : public QWidget {
    Q_OBJECT

public:
    // Whether a compositing manager runs, so that translucency can show.
    using CompositingProbe = std::function<bool()>;

    // `settings` outlive the background; the probe is the X server's selection check by default.
    RecordingGlassBackground(double radius, const DesktopSettings &settings, QWidget *parent = nullptr,
                             CompositingProbe compositing = {});

    double radius() const { return m_radius; }
    void setRadius(double radius);

    // Whether the glass shows: a compositor runs and transparency is not reduced.
    bool showsGlass() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    const DesktopSettings &m_settings;
    CompositingProbe m_compositing;
};
