// SPDX-License-Identifier: GPL-3.0-or-later
// quorvantis-update-shell
// The application's shell assembled as quorvantis-app's launch assembles it, on the desktop's
// services, but with a build's update keys taken from its environment: the feed's https address
// in QUORVANTIS_UPDATE_FEED_URL and the base64 Ed25519 key in QUORVANTIS_UPDATE_PUBLIC_KEY (a
// release build compiles them in; the test builds have none). Once launched it asks for an update
// check as a person does, through "Check for Updates…" of the main menu, and presses "Install" in
// the update window when one appears. The rest is the application's own: the installation, the
// quit the relaunch asks for and the start of the new copy ($APPIMAGE).

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/launch/DesktopShellServices.h>
#include <QuorvantisApp/menu/ApplicationMenus.h>
#include <QuorvantisPlatform/BundleInfo.h>
#include <QuorvantisPlatform/linux/TerminationSignals.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>

#include <memory>

namespace {

// The installed bundle with the update keys of the environment besides its own.
class EnvironmentUpdateKeys final : public BundleInfo {
public:
    explicit EnvironmentUpdateKeys(std::shared_ptr<const BundleInfo> installed)
        : m_installed(std::move(installed))
    {
    }

    std::optional<QString> resourcesDirectory() const override { return m_installed->resourcesDirectory(); }
    std::optional<QString> helperDirectory() const override { return m_installed->helperDirectory(); }
    std::optional<QString> informationString(const QString &key) const override
    {
        if (key == QLatin1String(kUpdateFeedURLKey))
            return qEnvironmentVariable("QUORVANTIS_UPDATE_FEED_URL");
        if (key == QLatin1String(kUpdatePublicKeyKey))
            return qEnvironmentVariable("QUORVANTIS_UPDATE_PUBLIC_KEY");
        return m_installed->informationString(key);
    }

private:
    std::shared_ptr<const BundleInfo> m_installed;
};

// The main menu's "Check for Updates…", chosen once it is enabled (the updater has started and the
// session is idle), as a person chooses it from the opened menu.
void checkForUpdatesFromTheMenu(const ApplicationDelegate &delegate)
{
    if (!delegate.mainMenu())
        return;
    for (QAction *item : menuItems(delegate.mainMenu()->actions())) {
        if (menuActionOf(*item) != ApplicationMenuAction::checkForUpdates)
            continue;
        auto chosen = std::make_shared<bool>(false);
        const auto chooseOnceEnabled = [item, chosen, &delegate] {
            // Opening the menu validates its items again, as the person choosing it would see.
            if (*chosen || !item->isEnabled() || !delegate.validateMenuItem(*item))
                return;
            *chosen = true;
            item->trigger();
        };
        QObject::connect(item, &QAction::changed, item, chooseOnceEnabled);
        chooseOnceEnabled();
    }
}

// Presses "Install" in the update window once it is shown, as a person clicks it.
class InstallPresser final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QMessageBox *>(watched);
        if (event->type() != QEvent::Show || !window || !window->isWindow())
            return false;
        for (QAbstractButton *button : window->buttons()) {
            if (button->text() == QLatin1String("Install"))
                QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        }
        return false;
    }
};

}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(ProductIdentity::displayName());
    QApplication::setApplicationVersion(QStringLiteral(QUORVANTIS_VERSION));
    QApplication::setDesktopFileName(ProductIdentity::bundleIdentifier());

    const DesktopShellServices desktop;
    ShellServices services = desktop.services();
    services.bundle = std::make_shared<EnvironmentUpdateKeys>(services.bundle);
    ApplicationDelegate delegate(QApplication::arguments(), services);
    const TerminationSignals quitSignals([&delegate] { delegate.requestTermination(); });
    InstallPresser installPresser;
    application.installEventFilter(&installPresser);
    QTimer::singleShot(0, &delegate, [&delegate] {
        delegate.applicationDidFinishLaunching();
        checkForUpdatesFromTheMenu(delegate);
    });
    return QApplication::exec();
}
