// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-view-host --view <name> --scenario <state> [--size WxH] [--dark]
// Shows one registered view over a session scenario in a top-level window, with the tests'
// deterministic start-up, for integration tests that drive it by keyboard and read it over AT-SPI.
// Prints "ready" once the window is shown and active, then answers lines on standard input:
// "scenario <state>" (then "ok", or "error <reason>"), "error <message>" (sets the session's error
// message; "ok"), "redraw" (the session announces a change of nothing and the view repaints; "ok"),
// "release" (a held model download goes on; "ok"), "state" (one JSON line of the scenario's
// published values) and "quit". The end of standard input quits as well.
#include "ViewHostWindow.h"

#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/views/DeterministicViews.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>

#include <unistd.h>

namespace {
void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void runCommand(ViewHostWindow &window, const QString &line)
{
    if (line == QLatin1String("quit")) {
        QCoreApplication::quit();
    } else if (line == QLatin1String("state")) {
        answer(QJsonDocument(window.publishedState()).toJson(QJsonDocument::Compact));
    } else if (line.startsWith(QLatin1String("error "))) {
        window.setErrorMessage(line.mid(6));
        answer("ok");
    } else if (line == QLatin1String("release")) {
        window.scenario().modelTransport().release();
        answer("ok");
    } else if (line == QLatin1String("redraw")) {
        window.redraw();
        answer("ok");
    } else if (line.startsWith(QLatin1String("scenario "))) {
        QString failure;
        answer(window.showScenario(line.mid(9).trimmed(), failure) ? QByteArray("ok") : "error " + failure.toUtf8());
    } else {
        answer("error unknown command: " + line.toUtf8());
    }
}
}

int main(int argc, char **argv)
{
    prepareDeterministicViewProcess();
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption view(QStringLiteral("view"), QStringLiteral("The registered view."), QStringLiteral("name"));
    const QCommandLineOption scenario(QStringLiteral("scenario"), QStringLiteral("The session state."),
                                      QStringLiteral("state"), QStringLiteral("ready"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("The window's size."), QStringLiteral("WxH"),
                                  QStringLiteral("640x400"));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("The dark palette."));
    parser.addOptions({ view, scenario, size, dark });
    parser.process(application);
    const QStringList dimensions = parser.value(size).split(u'x');
    const QSize windowSize(dimensions.value(0).toInt(), dimensions.value(1).toInt());
    if (!parser.isSet(view) || windowSize.isEmpty()) {
        std::cerr << "quorvantis-view-host: --view <name> and a --size WxH are needed\n";
        return 2;
    }

    FakeDesktopSettings desktop;
    const auto palette = startDeterministicViews(desktop, parser.isSet(dark) ? ColorScheme::dark : ColorScheme::light);
    ViewHostWindow window(parser.value(view), windowSize, desktop);
    QObject::connect(&window, &ViewHostWindow::activated, [] { answer("ready"); });
    QString failure;
    if (!window.showScenario(parser.value(scenario), failure)) {
        std::cerr << "quorvantis-view-host: " << failure.toStdString() << '\n';
        return 2;
    }
    window.activateWindow();

    // Lines may arrive together or in pieces: what is read is kept until its line is complete.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, qsizetype(count));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            runCommand(window, line);
        }
    });
    return application.exec();
}
