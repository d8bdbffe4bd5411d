#include "AccessibleRoles.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char *RoleProperty = "morvantideAccessibleRole";
constexpr const char *SelectedProperty = "morvantideAccessibleSelected";

// Views live on the main thread only, as does this table.
QHash<QString, QAccessible::Role> &roles()
{
    static QHash<QString, QAccessible::Role> table;
    return table;
}

//! Whether widget lies wholly outside the view of a scroll area it is in.
bool scrolledOutOfView(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(up)) {
            const QWidget *view = area->viewport();
            const QRect box(widget->mapTo(view, QPoint(0, 0)), widget->size());
            return !box.intersects(view->rect());
        }
    }
    return false;
}

//! A custom-painted view read with the role it was given, the states that role has, and for a
//! button its press action.
class ViewAccessible : public QAccessibleWidget
{
public:
    ViewAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const QWidget *w = widget();
        switch (role()) {
        case QAccessible::ListItem:
            state.offscreen = scrolledOutOfView(w);
            [[fallthrough]];
        case QAccessible::PageTab:
            state.selectable = true;
            state.selected = AccessibleRoles::isSelected(w);
            break;
        case QAccessible::Window:
            state.active = w->isActiveWindow();
            break;
        default:
            break;
        }
        if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            state.checkable = button->isCheckable();
            state.checked = button->isChecked();
        }
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        // A button's own text names it, where no other name was given.
        if (kind == QAccessible::Name && text.isEmpty()) {
            if (const auto *button = qobject_cast<const QAbstractButton *>(widget())) {
                text = button->text();
            }
        }
        return text;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton *>(widget()) && widget()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString &name) override
    {
        auto *button = qobject_cast<QAbstractButton *>(widget());
        if (name == pressAction() && button && button->isEnabled()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

//! The application's node, with every window that shows as its child. The toolkit's own leaves
//! popups out, so a screen reader never finds the feed under the tray icon.
class ApplicationAccessible : public QAccessibleApplication
{
public:
    int childCount() const override { return int(windows().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QObjectList shown = windows();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown.at(index))
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(windows().indexOf(child->object())) : -1;
    }

    QAccessibleInterface *focusChild() const override
    {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            return QAccessible::queryAccessibleInterface(popup);
        }
        return QAccessibleApplication::focusChild();
    }

private:
    static QObjectList windows()
    {
        QObjectList shown;
        const QWindowList all = QGuiApplication::topLevelWindows();
        for (QWindow *window : all) {
            if (!window->isVisible() || window->type() == Qt::Desktop) {
                continue;
            }
            if (QAccessibleInterface *root = window->accessibleRoot()) {
                if (root->object()) {
                    shown.append(root->object());
                }
            }
        }
        // A window embedded in another program's (the icon docked in a tray) is no top-level
        // window to the toolkit, but is one of the application's.
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (widget->isVisible() && !shown.contains(widget)) {
                shown.append(widget);
            }
        }
        return shown;
    }
};

QAccessibleInterface *applicationFactory(const QString &, QObject *object)
{
    return object && object == qApp ? new ApplicationAccessible : nullptr;
}

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto *widget = static_cast<QWidget *>(object);
    const QVariant given = widget->property(RoleProperty);
    if (given.isValid()) {
        return new ViewAccessible(widget, QAccessible::Role(given.toInt()));
    }
    const auto role = roles().constFind(className);
    if (role == roles().cend()) {
        return nullptr;
    }
    return new QAccessibleWidget(widget, *role);
}

// Installed with the first view, after the toolkit's own (which the application installs as it
// starts): the last installed is asked first, also for a plain QWidget given a role.
void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void AccessibleRoles::set(const char *className, QAccessible::Role role)
{
    installFactory();
    roles().insert(QString::fromLatin1(className), role);
}

void AccessibleRoles::setRole(QWidget *widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(RoleProperty, int(role));
}

void AccessibleRoles::setSelected(QWidget *widget, bool selected)
{
    if (isSelected(widget) == selected) {
        return;
    }
    widget->setProperty(SelectedProperty, selected);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(widget, QAccessible::SelectionAdd);
        QAccessible::updateAccessibility(&event);
    }
}

bool AccessibleRoles::isSelected(const QWidget *widget)
{
    return widget->property(SelectedProperty).toBool();
}

void AccessibleRoles::installApplication()
{
    QAccessible::installFactory(applicationFactory);
}

void AccessibleRoles::announceOpened(QWidget *window)
{
    if (!QAccessible::isActive() || !window->isVisible()) {
        return;
    }
    QAccessible::State active;
    active.active = true;
    QAccessibleStateChangeEvent activated(window, active);
    QAccessible::updateAccessibility(&activated);
    if (QWidget *focus = window->focusWidget(); focus && focus->isVisible()) {
        QAccessibleEvent focused(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}
