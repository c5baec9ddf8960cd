// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-app [--help] [--version] [--preview [--preview-appearance system|light|dark] [--small]] [--preview-state NAME]
//                [--check-ui [--toolbar-gallery] [--output-dir DIR] [--notices] [--extended]
//                            [--collapsed-sidebar] [--reduce-transparency]] [URL...]
#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/launch/DesktopShellServices.h>
#include <QuorvantisApp/launch/InstanceClaim.h>
#include <QuorvantisApp/launch/LaunchOptions.h>
#include <QuorvantisApp/library/LibraryLeftovers.h>
#include <QuorvantisApp/window/WindowScreenFit.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisLocalIntegration/process/LocalRunFolders.h>
#include <QuorvantisPlatform/linux/ProcessEnd.h>
#include <QuorvantisPlatform/linux/TerminationSignals.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisViews/window/FocusedControlInView.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <utility>

namespace {
// Quorvantis is an X11 client (key grabs, XTest, window properties): it runs on an X display,
// XWayland's under Wayland. The self-check renders its windows offscreen and needs no display.
// False, after saying why, when no display is there to run on.
bool chooseDisplay(const LaunchOptions &options)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (options.checksUI) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("Quorvantis needs an X11 display (an X session, or XWayland under Wayland). Run it in a desktop "
                   "session, or use --check-ui to render its windows without one.\n",
                   stderr);
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// The application from its arguments to its end; its exit status.
int run(int argc, char *argv[])
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    const LaunchOptions options = LaunchOptions::from(arguments);
    if (options.printsHelp || options.printsVersion) {
        const QString text = options.printsHelp ? LaunchOptions::usage() : LaunchOptions::version(QStringLiteral(QUORVANTIS_VERSION));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // One instance per state folder: a later launch hands its URLs, or its wish to see the window,
    // to the one that holds the folder, and ends. The preview and the self-check run beside it.
    InstanceClaim instance;
    if (!options.isPreview) {
        try {
            instance = claimInstance(ProductIdentity::stateDirectory(), options.openedURLs);
        } catch (const FileError &error) {
            std::fprintf(stderr, "%s cannot start: %s\n", qPrintable(ProductIdentity::displayName()),
                         qPrintable(error.description()));
            return 1;
        }
        if (instance.outcome == InstanceClaim::Outcome::handedOver)
            return 0;
        if (instance.outcome == InstanceClaim::Outcome::alreadyRunning) {
            std::fprintf(stderr, "%s is already running.\n", qPrintable(ProductIdentity::displayName()));
            return 1;
        }
        // Never closed: the process's end lets go of the lock. A close at quit, on the main thread,
        // could wait on a state folder on a network file system.
        [[maybe_unused]] static const auto *const heldForLife =
            new std::optional<FileLock>(std::exchange(instance.lock, std::nullopt));
        // What a recognizer run of an earlier instance left when that instance was killed: this
        // instance holds the state folder and has started no run of its own yet.
        const QString runtimeFolder = local_run_folders::runtimeFolder(ProductIdentity::stateDirectory());
        if (!local_run_folders::removeLeftovers(runtimeFolder))
            std::fprintf(stderr, "%s could not remove %s, which may hold copies of recordings: remove it yourself.\n",
                         qPrintable(ProductIdentity::displayName()), qPrintable(runtimeFolder));
        // Likewise what a Library write of a killed instance left beside the Library file.
        removeLibraryLeftovers(ProductIdentity::stateDirectory());
    }
    if (!chooseDisplay(options))
        return 1;

    QApplication application(argc, argv);
    QApplication::setApplicationName(ProductIdentity::displayName());
    QApplication::setApplicationVersion(QStringLiteral(QUORVANTIS_VERSION));
    QApplication::setDesktopFileName(ProductIdentity::bundleIdentifier());
    // Every window within the screen, at any text size, and the keyboard's control within its window.
    const WindowScreenFit screenFit;
    const FocusedControlInView focusInView;

    const DesktopShellServices desktop;
    ApplicationDelegate delegate(QApplication::arguments(), desktop.services());
    const TerminationSignals quitSignals([&delegate] { delegate.requestTerminationOnceSettled(); });
    QTimer::singleShot(0, &delegate, &ApplicationDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
} // namespace

int main(int argc, char *argv[])
{
    endProcess(run(argc, argv));
}
