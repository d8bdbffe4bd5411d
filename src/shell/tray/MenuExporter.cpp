/*
 * Serves a QMenu to hosts over D-Bus, finding actions by their position and reading their state
 * afresh for each query. The stream operators give the structs their wire form and are registered
 * before the object goes on the bus. Clicks come in through Event or EventGroup, wait in m_pending
 * and are run by triggerPending. Changes go the other way: signals of the actions are gathered
 * into one new revision and one LayoutUpdated.
 */
#include "MenuExporter.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuNode &node)
{
    argument.beginStructure();
    argument << node.id << node.properties;
    // A D-Bus signature cannot contain itself, so children travel as variants: a node is
    // (ia{sv}av) at every depth.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const ExportedMenuNode &child : node.children) {
        argument << QDBusVariant(QVariant::fromValue(child));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuNode &node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    // The loop below appends, so entries left from an earlier read have to go first.
    node.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        ExportedMenuNode entry;
        // A structure inside a variant arrives as a QDBusArgument still to be read; this operator
        // calls itself on it until a node has no children.
        child.variant().value<QDBusArgument>() >> entry;
        node.children.append(entry);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuProperties &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuProperties &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuRemoved &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuRemoved &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.names;
    argument.endStructure();
    return argument;
}

// The order of the fields is the wire signature, here (isvu), and the reader below has to take
// them in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

void registerMenuExporterTypes()
{
    // The initialiser runs on the first call only. Element types are registered beside their lists
    // because a list's signature is built from its element's.
    static const bool registered = [] {
        qDBusRegisterMetaType<ExportedMenuNode>();
        qDBusRegisterMetaType<ExportedMenuProperties>();
        qDBusRegisterMetaType<QList<ExportedMenuProperties>>();
        qDBusRegisterMetaType<ExportedMenuRemoved>();
        qDBusRegisterMetaType<QList<ExportedMenuRemoved>>();
        qDBusRegisterMetaType<ExportedMenuEvent>();
        qDBusRegisterMetaType<QList<ExportedMenuEvent>>();
        qDBusRegisterMetaType<QList<int>>();
        return true;
    }();
    Q_UNUSED(registered);
}

MenuExporter::MenuExporter(QMenu *menu, const QString &path, QObject *parent)
    : QObject(parent), m_menu(menu), m_path(path)
{
    // This has to precede registerObject: slots whose parameter types the marshalling does not
    // know cannot be called over the bus.
    registerMenuExporterTypes();
    const QList<QAction *> actions = menu->actions();
    // Only actions already in the menu are connected, so the menu is filled before it is exported.
    for (QAction *action : actions) {
        connect(action, &QAction::changed, this, &MenuExporter::menuChanged);
    }
    // Public slots, signals and properties become the bus interface under their own names, so
    // renaming one changes what hosts see. menuChanged() and triggerPending() are plain methods
    // and stay off the bus.
    QDBusConnection::sessionBus().registerObject(m_path, this,
                                                 QDBusConnection::ExportAllSlots |
                                                     QDBusConnection::ExportAllSignals |
                                                     QDBusConnection::ExportAllProperties);
}

MenuExporter::~MenuExporter()
{
    QDBusConnection::sessionBus().unregisterObject(m_path);
}

QString MenuExporter::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// Ids are positions counted from 1: with three actions, id 3 is actions.at(2) and id 4 gives null.
// Inserting or removing an action therefore shifts the ids after it. A menu already destroyed
// gives null for every id.
QAction *MenuExporter::action(int id) const
{
    if (!m_menu || id <= 0) {
        return nullptr;
    }
    const QList<QAction *> actions = m_menu->actions();
    return id <= actions.size() ? actions.at(id - 1) : nullptr;
}

// Builds the entry's full set first and then narrows it to names; an empty list asks for
// everything. An id without an action gives an empty map, and names the entry does not have are
// left out.
QVariantMap MenuExporter::properties(int id, const QStringList &names) const
{
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (QAction *entry = action(id)) {
        if (entry->isSeparator()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            // Hosts read an underscore as the mnemonic's mark; the toolkit's ampersand is not.
            QString label = entry->text();
            // A doubled underscore shows as a single one: "&Save_all" goes out as "Save__all".
            label.replace(QLatin1Char('_'), QStringLiteral("__"));
            label.remove(QLatin1Char('&'));
            all.insert(QStringLiteral("label"), label);
            all.insert(QStringLiteral("enabled"), entry->isEnabled());
            if (entry->isCheckable()) {
                all.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
                all.insert(QStringLiteral("toggle-state"), entry->isChecked() ? 1 : 0);
            }
        }
        all.insert(QStringLiteral("visible"), entry->isVisible());
    }
    if (names.isEmpty()) {
        return all;
    }
    QVariantMap chosen;
    for (const QString &name : names) {
        if (all.contains(name)) {
            chosen.insert(name, all.value(name));
        }
    }
    return chosen;
}

// The revision and the layout both go into the reply, the revision first. An unknown parentId is
// answered with a bare node carrying that id.
uint MenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                             ExportedMenuNode &layout)
{
    layout = {parentId, properties(parentId, propertyNames), {}};
    // The menu is flat: only the menu itself has entries below it.
    if (parentId == 0 && recursionDepth != 0 && m_menu) {
        const int count = int(m_menu->actions().size());
        for (int id = 1; id <= count; ++id) {
            layout.children.append({id, properties(id, propertyNames), {}});
        }
    }
    return m_revision;
}

QList<ExportedMenuProperties> MenuExporter::GetGroupProperties(const QList<int> &ids,
                                                               const QStringList &propertyNames)
{
    QList<ExportedMenuProperties> answer;
    for (int id : ids) {
        // Ids that lead nowhere are skipped, so the answer can be shorter than the request.
        if (id == 0 || action(id)) {
            answer.append({id, properties(id, propertyNames)});
        }
    }
    return answer;
}

QDBusVariant MenuExporter::GetProperty(int id, const QString &name)
{
    return QDBusVariant(properties(id, {}).value(name));
}

void MenuExporter::Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
{
    Q_UNUSED(data);
    Q_UNUSED(timestamp);
    if (id == 0 && eventId == QLatin1String("opened")) {
        m_hostMenuOpen = true;
        return;
    }
    if (id == 0 && eventId == QLatin1String("closed")) {
        m_hostMenuOpen = false;
        // An entry clicked earlier need not wait for its timer; as triggerPending() clears
        // m_pending, that timer does not run it a second time.
        triggerPending();
        return;
    }
    QAction *entry = action(id);
    if (eventId != QLatin1String("clicked") || !entry || !entry->isEnabled() ||
        entry->isSeparator()) {
        return;
    }
    // A window the entry opens while the host's menu is still open loses the focus again when
    // the host closes its menu and hands the focus back: the entry waits for "closed" (or for
    // a moment, from a host that never says it closed). The host also waits for this call's
    // answer: what the entry does (opening a window, or quitting) happens after it.
    m_pending = entry;
    // There is room for one waiting entry: a second click before the first has run replaces it.
    if (m_hostMenuOpen) {
        QTimer::singleShot(PendingEntryMs, this, &MenuExporter::triggerPending);
    } else {
        QTimer::singleShot(0, this, &MenuExporter::triggerPending);
    }
}

void MenuExporter::triggerPending()
{
    if (QAction *entry = m_pending.data()) {
        // Cleared before the trigger, because the action may run an event loop of its own, and a
        // call coming back here meanwhile would run it again.
        m_pending.clear();
        entry->trigger();
    }
}

// Passes the events on in the order given; an id without an action is reported back and does not
// stop the rest.
QList<int> MenuExporter::EventGroup(const QList<ExportedMenuEvent> &events)
{
    QList<int> unknown;
    for (const ExportedMenuEvent &event : events) {
        if (!action(event.id)) {
            unknown.append(event.id);
            continue;
        }
        Event(event.id, event.eventId, event.data, event.timestamp);
    }
    return unknown;
}

bool MenuExporter::AboutToShow(int id)
{
    Q_UNUSED(id);
    // False tells the host that it need not read the layout again before showing the menu; changes
    // are announced by LayoutUpdated.
    return false;
}

QList<int> MenuExporter::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    idErrors.clear();
    for (int id : ids) {
        if (id != 0 && !action(id)) {
            idErrors.append(id);
        }
    }
    // The returned list names entries to be read again, and is empty for the same reason as in
    // AboutToShow; unknown ids travel separately in idErrors.
    return {};
}

void MenuExporter::menuChanged()
{
    // An action often changes several things at once: the host hears of them once.
    if (m_changePending) {
        return;
    }
    m_changePending = true;
    // The timer fires once control is back in the event loop: a new text and a new enabled state
    // set in a row raise the revision from 1 to 2, not 3.
    QTimer::singleShot(0, this, [this] {
        // Lowered before the signal, so that a change made in response to it schedules another
        // update.
        m_changePending = false;
        ++m_revision;
        Q_EMIT LayoutUpdated(m_revision, 0);
    });
}
