// SPDX-License-Identifier: GPL-3.0-or-later
// A tray for the tests: quorvantis-status-notifier-host registers as a StatusNotifier host with
// the session bus's org.kde.StatusNotifierWatcher (which scripts/ci-services runs), so that Qt
// counts a system tray as available, writes "host" once registered, and stays until standard input
// closes. Exits 1 when no watcher answers. It answers lines on its input as a tray would show the
// items:
//   "list"          one line per registered item, "item<TAB><tool tip><TAB><menu>", the menu's
//                   labels joined by "|" (a separator "-", a disabled item's label followed by
//                   " (disabled)"), the menu asked to prepare itself first; then "end".
//   "click <label>" chooses the item of that label in the first item's menu that has one:
//                   "clicked", or "missing".
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QSocketNotifier>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One entry of an item's menu as readEntries takes it from the layout. The id is the one the menu
// itself gave, and click sends it back to name the chosen entry.
struct MenuEntry {
    int id = 0;
    QString label;
    bool isSeparator = false;
    bool enabled = true;
};

// A registered item: its bus name and object path.
struct Item {
    QString service;
    QString path;
};

// Reads one property with a blocking Get that waits at most 5 seconds. An error, a timeout or an
// empty reply gives an invalid QVariant, which callers notice because it converts to no list,
// structure or path.
QVariant property(const QString &service, const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get returns its value wrapped in a D-Bus variant, so the wrapper comes off here.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<Item> registeredItems()
{
    QList<Item> items;
    const QVariant names = property(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                                    QStringLiteral("org.kde.StatusNotifierWatcher"),
                                    QStringLiteral("RegisteredStatusNotifierItems"));
    // An invalid value converts to an empty list, so a watcher that does not answer looks like one
    // without items.
    for (const QString &name : names.toStringList()) {
        const qsizetype slash = name.indexOf(QLatin1Char('/'));
        // The path keeps its slash: ":1.42/StatusNotifierItem" becomes service ":1.42" and path
        // "/StatusNotifierItem". A name without a slash is a service alone and gets the default
        // path.
        items.append(slash < 0 ? Item { name, QStringLiteral("/StatusNotifierItem") }
                               : Item { name.left(slash), name.mid(slash) });
    }
    return items;
}

// The tool tip's title: the first text of its (icon name, icon pixmaps, title, text) structure.
QString toolTipTitle(const Item &item)
{
    const QVariant value = property(item.service, item.path, kItemInterface, QStringLiteral("ToolTip"));
    // Qt hands over a structure it has no registered type for as a QDBusArgument, to be taken
    // apart by hand. An item without a readable tool tip has an empty title.
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    argument.beginStructure();
    argument >> iconName;
    // The argument can only be read in order, so the pixmaps are read and dropped to reach the
    // title behind them.
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return title;
}

// Flattens the menu tree depth first into one list, so a submenu's entries follow their parent
// without a mark of their depth. The root is only the container of the menu and is not listed.
void readEntries(const QDBusArgument &node, QList<MenuEntry> &entries, bool isRoot)
{
    MenuEntry entry;
    QVariantMap properties;
    node.beginStructure();
    node >> entry.id >> properties;
    // A menu may leave out properties that have their default value, so a missing "enabled" or
    // "visible" counts as true and a missing "type" as an ordinary entry.
    entry.label = properties.value(QStringLiteral("label")).toString();
    entry.isSeparator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    if (!isRoot && properties.value(QStringLiteral("visible"), true).toBool())
        entries.append(entry);
    node.beginArray();
    while (!node.atEnd()) {
        // Each child comes wrapped in a variant of its own, which holds the same id, properties
        // and children structure as its parent.
        QDBusVariant child;
        node >> child;
        readEntries(child.variant().value<QDBusArgument>(), entries, false);
    }
    node.endArray();
    node.endStructure();
}

// The item's menu, prepared for showing as a tray does before it opens it.
std::optional<QString> menuPath(const Item &item)
{
    // This only reads the path; menuEntries makes the call that prepares the menu.
    const QVariant path = property(item.service, item.path, kItemInterface, QStringLiteral("Menu"));
    if (!path.canConvert<QDBusObjectPath>())
        return std::nullopt;
    return path.value<QDBusObjectPath>().path();
}

QList<MenuEntry> menuEntries(const Item &item)
{
    const std::optional<QString> path = menuPath(item);
    if (!path)
        return {};
    QDBusInterface menu(item.service, *path, kMenuInterface, QDBusConnection::sessionBus());
    menu.setTimeout(5000);
    // This call blocks, so an item that fills its menu on demand can do so before the layout is
    // fetched. Id 0 is the menu's root.
    menu.call(QStringLiteral("AboutToShow"), 0);
    // Asks for everything below the root: depth -1 sets no limit and the empty list selects all
    // properties. The reply holds a revision and then the layout, hence two arguments and index 1.
    const QDBusMessage layout = menu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
    QList<MenuEntry> entries;
    if (layout.type() == QDBusMessage::ReplyMessage && layout.arguments().size() == 2)
        readEntries(layout.arguments().at(1).value<QDBusArgument>(), entries, true);
    return entries;
}

void list()
{
    for (const Item &item : registeredItems()) {
        QStringList labels;
        for (const MenuEntry &entry : menuEntries(item))
            labels.append(entry.isSeparator ? QStringLiteral("-")
                                            : entry.label + (entry.enabled ? QString() : QStringLiteral(" (disabled)")));
        std::printf("item\t%s\t%s\n", qPrintable(toolTipTitle(item)), qPrintable(labels.join(QLatin1Char('|'))));
    }
    // Printed even when there are no items, so the reader knows where the answer stops.
    std::puts("end");
}

// Compares the bare label, without the " (disabled)" that list adds. The first match in
// registration-list order wins.
void click(const QString &label)
{
    for (const Item &item : registeredItems()) {
        for (const MenuEntry &entry : menuEntries(item)) {
            if (entry.isSeparator || entry.label != label)
                continue;
            QDBusInterface menu(item.service, *menuPath(item), kMenuInterface, QDBusConnection::sessionBus());
            // The signature wants a variant and an unsigned time, so both are built as exactly
            // those types. The event is sent without waiting for an answer: "clicked" means it was
            // sent, not that the item has acted on it.
            menu.call(QDBus::NoBlock, QStringLiteral("Event"), entry.id, QStringLiteral("clicked"),
                      QVariant::fromValue(QDBusVariant(0)), uint(QDateTime::currentSecsSinceEpoch()));
            std::puts("clicked");
            return;
        }
    }
    std::puts("missing");
}
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The process id keeps hosts that run at the same time apart, as in
    // "org.kde.StatusNotifierHost-1234".
    const QString name = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    if (!bus.isConnected() || !bus.registerService(name)) {
        std::fputs("status-notifier-host: no session bus\n", stderr);
        return 1;
    }
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    const QDBusReply<void> registered = watcher.call(QStringLiteral("RegisterStatusNotifierHost"), name);
    if (!registered.isValid()) {
        std::fprintf(stderr, "status-notifier-host: %s\n", qPrintable(registered.error().message()));
        return 1;
    }
    std::puts("host");
    // Standard output to a pipe is buffered in blocks, so without the flush a waiting test would
    // not see the line.
    std::fflush(stdout);

    // Bytes that do not yet make a whole line, kept between reads: after "list\ncli" the list is
    // answered and "cli" waits for its rest.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&application, &pending] {
        char bytes[256];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        // Zero is the end of input and a negative count an error; both end the program, and an
        // unfinished line is dropped.
        if (count <= 0) {
            application.quit();
            return;
        }
        pending.append(bytes, count);
        // One read can bring several lines. They are answered in order, each finished before the
        // next, since the menu queries block.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line == QLatin1String("list"))
                list();
            else if (line.startsWith(QLatin1String("click ")))
                click(line.mid(6));
            std::fflush(stdout);
        }
    });
    return application.exec();
}
