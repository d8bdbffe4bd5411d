#include "AccessibleRoles.h"

#include "TextAccessible.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Dynamic properties live on the widget itself, so they go when it goes and need no clearing up.
constexpr const char *RoleProperty = "morvantideAccessibleRole";
constexpr const char *SelectedProperty = "morvantideAccessibleSelected";

// Views live on the main thread only, as does this table.
QHash<QString, QAccessible::Role> &roles()
{
    // Built on the first call, so a role can be registered at any point of start-up.
    static QHash<QString, QAccessible::Role> table;
    return table;
}

//! Whether nothing of widget is drawn: it lies wholly outside the view of a scroll area it is
//! in, or outside what one of the widgets around it shows (a chip beyond the popup's edge, the
//! ticker tag of a story below the fold).
bool scrolledOutOfView(const QWidget *widget)
{
    QRect shown(QPoint(0, 0), widget->size());
    for (const QWidget *at = widget; !at->isWindow() && at->parentWidget();
         at = at->parentWidget()) {
        shown.translate(at->pos());
        shown &= at->parentWidget()->rect();
        if (shown.isEmpty()) {
            return true;
        }
    }
    return shown.isEmpty();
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
        if (!w->isWindow() && scrolledOutOfView(w)) {
            state.offscreen = true;
        }
        switch (role()) {
        case QAccessible::ListItem:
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
        if (kind == QAccessible::Name && role() == QAccessible::PageTab &&
            AccessibleRoles::isSelected(widget())) {
            text += AccessibleRoles::SelectedSuffix;
        }
        return text;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // This interface replaces the toolkit's own one for buttons, so the press has to be
        // offered here. A disabled button does not list it.
        if (qobject_cast<QAbstractButton *>(widget()) && widget()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString &name) override
    {
        auto *button = qobject_cast<QAbstractButton *>(widget());
        // Checked again, since the button may have been disabled after the names were read.
        // click() takes the route of a user's press, nextCheckState included.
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
        // The list is built anew for each question, so an index holds only until a window opens or
        // closes; one out of range gives null.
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
        // An open popup takes the keyboard without having to be the active window, so it is asked
        // for before the toolkit's own answer.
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
                    // For a widget's window this object is the widget, not the QWindow, which lets
                    // the second loop recognise it and not list it twice.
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

//! A menu, whose items are read as what they are (see MenuItemAccessible). The toolkit's own
//! finds only menu items and separators among its children: a check box or a radio button in it
//! had no place (-1), and a screen reader dropped them as gone.
class MenuAccessible : public QAccessibleWidget
{
public:
    explicit MenuAccessible(QMenu *menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

    QMenu *menu() const { return static_cast<QMenu *>(object()); }

    int childCount() const override { return int(menu()->actions().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QAction *> actions = menu()->actions();
        return index >= 0 && index < actions.size()
                   ? QAccessible::queryAccessibleInterface(actions.at(index))
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child) {
            return -1;
        }
        return int(menu()->actions().indexOf(qobject_cast<QAction *>(child->object())));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAction *action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        return action ? QAccessible::queryAccessibleInterface(action) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        QAction *active = menu()->activeAction();
        return active ? QAccessible::queryAccessibleInterface(active) : nullptr;
    }

    QAccessibleInterface *parent() const override
    {
        // A submenu hangs under its item in the menu it opens from; a menu of its own is one of
        // the application's windows.
        if (QAction *opener = menu()->menuAction()) {
            const QObjectList owners = opener->associatedObjects();
            for (QObject *owner : owners) {
                if (owner != menu() && qobject_cast<QMenu *>(owner)) {
                    return QAccessible::queryAccessibleInterface(opener);
                }
            }
        }
        return QAccessible::queryAccessibleInterface(qApp);
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = menu()->title();
            text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        }
        return text;
    }
};

//! An item of a menu, read as what it is: a check box for a switch, a radio button for one of a
//! group of choices, a menu item otherwise (the toolkit reads them all as menu items, a switch
//! that is off like any other).
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MenuItemAccessible(QAction *action, QMenu *menu) : m_action(action), m_menu(menu) {}

    bool isValid() const override { return m_action && m_menu; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }

    QRect rect() const override
    {
        if (!isValid() || !m_menu->isVisible()) {
            return {};
        }
        // The geometry is in the menu's coordinates, while assistive technology expects those of
        // the screen.
        const QRect box = m_menu->actionGeometry(m_action);
        return box.translated(m_menu->mapToGlobal(QPoint(0, 0)));
    }

    QAccessibleInterface *parent() const override
    {
        return m_menu ? QAccessible::queryAccessibleInterface(m_menu) : nullptr;
    }
    // A submenu is the one child an item can have.
    int childCount() const override { return m_action && m_action->menu() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && childCount() == 1
                   ? QAccessible::queryAccessibleInterface(m_action->menu())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && childCount() == 1 && child->object() == m_action->menu() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!m_action) {
            return {};
        }
        if (kind == QAccessible::Name) {
            QString name = m_action->text();
            // Drops the mnemonic marks but keeps an escaped ampersand: "&File" becomes "File", and
            // in "Q&&A" the first is kept because another follows it, which gives "Q&A".
            name.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return name;
        }
        if (kind == QAccessible::Accelerator) {
            return m_action->shortcut().toString(QKeySequence::NativeText);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QAccessible::Role role() const override
    {
        if (!m_action || m_action->isSeparator()) {
            return QAccessible::Separator;
        }
        if (m_action->isCheckable()) {
            const QActionGroup *group = m_action->actionGroup();
            // Only an exclusive group makes radio buttons; a checkable action in no group, or in
            // one that allows several choices, is a check box.
            return group && group->isExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        }
        return QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Returns before the pointers are used below: once the action or menu is gone, invalid is
        // all there is to tell.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_action->isVisible() || !m_menu->isVisible();
        state.disabled = !m_action->isEnabled();
        state.focusable = m_action->isEnabled() && !m_action->isSeparator();
        // Items are not widgets and never hold the focus themselves; the menu's highlighted action
        // stands for it.
        state.focused = m_menu->activeAction() == m_action;
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        state.hasPopup = m_action->menu() != nullptr;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part has an address of its own, and a
        // void pointer can no longer be adjusted by the caller.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!m_action || !m_action->isEnabled() || m_action->isSeparator()) {
            return {};
        }
        // An item with a submenu offers to show it in place of a press.
        return {m_action->menu() ? showMenuAction() : pressAction()};
    }

    void doAction(const QString &name) override
    {
        if (!m_action || !m_action->isEnabled()) {
            return;
        }
        if (name == pressAction()) {
            // Goes through the action itself, so a checkable one flips before its triggered signal
            // is sent.
            m_action->activate(QAction::Trigger);
        } else if (name == showMenuAction() && m_menu) {
            m_menu->setActiveAction(m_action);
        }
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Guarded pointers, because a screen reader can hold this interface longer than the action or
    // the menu lives; isValid turns false then.
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

QAccessibleInterface *applicationFactory(const QString &, QObject *object)
{
    // Null for other objects passes the question on to the next factory.
    return object && object == qApp ? new ApplicationAccessible : nullptr;
}

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (auto *action = qobject_cast<QAction *>(object)) {
        // Asked for by the toolkit's own reading of a menu, item by item.
        const QObjectList owners = action->associatedObjects();
        for (QObject *owner : owners) {
            if (auto *menu = qobject_cast<QMenu *>(owner)) {
                return new MenuItemAccessible(action, menu);
            }
        }
        return nullptr;
    }
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    if (auto *field = qobject_cast<QLineEdit *>(object)) {
        return new TextAccessible(field);
    }
    if (auto *menu = qobject_cast<QMenu *>(object)) {
        return new MenuAccessible(menu);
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
        TextAccessible::installEventFilter();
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

void AccessibleRoles::install()
{
    installFactory();
}

void AccessibleRoles::setRole(QWidget *widget, QAccessible::Role role)
{
    installFactory();
    // Stored as an int, the form accessibleFactory turns back into a role.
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
        // A page tab's name says it is selected; the screen reader says the new name of the
        // focused one, so choosing a feed says which.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
        if (node && node->role() == QAccessible::PageTab) {
            QAccessibleEvent renamed(widget, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
    }
}

bool AccessibleRoles::isSelected(const QWidget *widget)
{
    return widget->property(SelectedProperty).toBool();
}

void AccessibleRoles::installApplication()
{
    // Its order against accessibleFactory does not matter, as that one returns null for the
    // application object.
    QAccessible::installFactory(applicationFactory);
}

void AccessibleRoles::announceOpened(QWidget *window)
{
    if (!QAccessible::isActive() || !window->isVisible()) {
        return;
    }
    // In a state change event the set bits name what changed, not the new value; the value is read
    // from the window's interface.
    QAccessible::State active;
    active.active = true;
    QAccessibleStateChangeEvent activated(window, active);
    QAccessible::updateAccessibility(&activated);
    // Sent after the activation, so the focus is heard inside the new window. Without a visible
    // focus widget only the activation is told.
    if (QWidget *focus = window->focusWidget(); focus && focus->isVisible()) {
        QAccessibleEvent focused(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

void AccessibleRoles::announceClosed(QWidget *window)
{
    if (!QAccessible::isActive()) {
        return;
    }
    // The state the screen reader reads with the event is the window's own: not active now.
    QAccessible::State active;
    active.active = true;
    QAccessibleStateChangeEvent deactivated(window, active);
    QAccessible::updateAccessibility(&deactivated);
}

namespace {

//! The window's speaker: a notification of a single pixel, drawn as nothing, shown for each
//! message. Made as the first message is asked for, so that it is known before it shows.
QWidget *speakerOf(QWidget *window)
{
    auto *speaker = window->findChild<QWidget *>(QStringLiteral("morvantideAnnouncement"),
                                                 Qt::FindDirectChildrenOnly);
    if (!speaker) {
        speaker = new QWidget(window);
        speaker->setObjectName(QStringLiteral("morvantideAnnouncement"));
        speaker->setAttribute(Qt::WA_TransparentForMouseEvents);
        speaker->setFocusPolicy(Qt::NoFocus);
        speaker->setGeometry(0, 0, 1, 1);
        AccessibleRoles::setRole(speaker, QAccessible::Notification);
        // The toolkit read the new widget as it was made, before it had its role: that reading
        // goes, and the next is a notification's.
        if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(speaker)) {
            if (made->role() != QAccessible::Notification) {
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
            }
        }
        speaker->hide();
    }
    return speaker;
}

} // namespace

void AccessibleRoles::announce(QWidget *near, const QString &text)
{
    QWidget *window = near ? near->window() : nullptr;
    if (!window || !QAccessible::isActive()) {
        return;
    }
    // Said once what the change brought (a new list, a new focus) has been told: a screen
    // reader flooded with those events drops the news of a notification that came before the
    // focus moved.
    QPointer<QWidget> speaker = speakerOf(window);
    QTimer::singleShot(AnnounceAfter, speaker, [speaker, text] {
        if (!speaker || !speaker->window()->isVisible()) {
            return;
        }
        speaker->hide();
        speaker->setAccessibleName(text);
        speaker->show();
    });
}
