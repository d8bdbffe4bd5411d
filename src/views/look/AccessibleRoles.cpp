#include "AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace {

// Views live on the main thread only, as does this table.
QHash<QString, QAccessible::Role> &roles()
{
    static QHash<QString, QAccessible::Role> table;
    return table;
}

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    const auto role = roles().constFind(className);
    if (role == roles().cend() || !object || !object->isWidgetType()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget *>(object), *role);
}

} // namespace

void AccessibleRoles::set(const char *className, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    roles().insert(QString::fromLatin1(className), role);
}
