#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QAction;
class QMenu;

//! One entry of an exported menu as hosts read it: its id, its properties and its entries
//! below (each in a variant).
struct ExportedMenuNode
{
    int id = 0;
    QVariantMap properties;
    QList<ExportedMenuNode> children;
};
Q_DECLARE_METATYPE(ExportedMenuNode)

//! An entry's properties alone, as the group queries answer them.
struct ExportedMenuProperties
{
    int id = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(ExportedMenuProperties)

//! Names of properties an entry lost, as the update signal lists them.
struct ExportedMenuRemoved
{
    int id = 0;
    QStringList names;
};
Q_DECLARE_METATYPE(ExportedMenuRemoved)

//! One event of a batch a host sends at once.
struct ExportedMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
Q_DECLARE_METATYPE(ExportedMenuEvent)

QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuNode &node);
const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuNode &node);
QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuProperties &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuProperties &entry);
QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuRemoved &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuRemoved &entry);
QDBusArgument &operator<<(QDBusArgument &argument, const ExportedMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, ExportedMenuEvent &event);

//! A flat menu (actions and separators, no submenus) shown to tray hosts over the session bus
//! in the shape they read menus in (com.canonical.dbusmenu), so that a host draws the icon's
//! menu itself and hands the chosen entry back. Entry n is the menu's n-th action; entry 0 is
//! the menu. A change of any action is told to the host as a new layout.
class MenuExporter : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    //! How long an entry clicked in the host's open menu waits for the host to close it.
    static constexpr int PendingEntryMs = 400;

    //! Exports menu at path on the session bus (the object's path, not a bus name).
    MenuExporter(QMenu *menu, const QString &path, QObject *parent = nullptr);
    ~MenuExporter() override;

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   ExportedMenuNode &layout);
    QList<ExportedMenuProperties> GetGroupProperties(const QList<int> &ids,
                                                     const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const QList<ExportedMenuEvent> &events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<ExportedMenuProperties> &updatedProps,
                                const QList<ExportedMenuRemoved> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    //! The action behind entry id, or null (the menu itself, or an entry no longer there).
    QAction *action(int id) const;
    QVariantMap properties(int id, const QStringList &names) const;
    void menuChanged();
    //! Runs the entry clicked while the host's menu was open, once that menu is gone.
    void triggerPending();

    QPointer<QMenu> m_menu;
    //! The host has the menu open ("opened" came, "closed" not yet).
    bool m_hostMenuOpen = false;
    //! The entry clicked in the host's open menu, waiting for the menu to close.
    QPointer<QAction> m_pending;
    QString m_path;
    uint m_revision = 1;
    bool m_changePending = false;
};

//! Registers the types above with the bus marshalling; safe to call more than once.
void registerMenuExporterTypes();
