// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegisteredViews.h"

#include "RecordingWaveformView.h"
#include "SampleView.h"
#include "SessionScenario.h"

#include <functional>

namespace {
struct Registration {
    QString name;
    std::function<std::unique_ptr<QWidget>(SessionScenario &, const ViewContext &)> make;
};

const QList<Registration> &registrations()
{
    static const QList<Registration> table {
        { QStringLiteral("sample"),
          [](SessionScenario &scenario, const ViewContext &context) {
              return std::make_unique<SampleView>(scenario.session(), context);
          } },
        // The waveform of the recording the "playback-waveform" scenario plays, and of one it does not.
        { QStringLiteral("waveform"),
          [](SessionScenario &scenario, const ViewContext &) {
              return std::make_unique<RecordingWaveformView>(scenario.session(), SessionScenario::kPlayedRecording);
          } },
        { QStringLiteral("waveform-other"),
          [](SessionScenario &scenario, const ViewContext &) {
              return std::make_unique<RecordingWaveformView>(scenario.session(), SessionScenario::kUnplayedRecording);
          } },
    };
    return table;
}
}

QStringList registeredViews()
{
    QStringList names;
    for (const Registration &registration : registrations())
        names.append(registration.name);
    return names;
}

std::unique_ptr<QWidget> makeRegisteredView(const QString &name, SessionScenario &scenario, const ViewContext &context)
{
    for (const Registration &registration : registrations()) {
        if (registration.name == name)
            return registration.make(scenario, context);
    }
    return nullptr;
}
