#include "WindowDebug.h"

#include "DebugLog.h"

#include "service/Clock.h"

#include <QApplication>
#include <QCoroTask>
#include <QLayout>
#include <QLocale>
#include <QRectF>
#include <QWidget>
#include <QWindow>

#include <chrono>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> logWindows(Clock *clock, DebugLog log)
{
    co_await clock->sleep(3s);
    for (const QWidget *window : WindowDebug::windows()) {
        log.write(WindowDebug::line(window));
    }
}

QString number(qreal value)
{
    // Shortest exact form in the C locale, with ".0" added to whole numbers.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.')) {
        text += QStringLiteral(".0");
    }
    return text;
}

// The widget a window shows as its content: the first widget of its layout, else its lowest
// child widget (the one the others sit on), else none.
const QWidget *contentOf(const QWidget *window)
{
    if (const QLayout *layout = window->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            if (const QWidget *widget = layout->itemAt(i)->widget()) {
                return widget;
            }
        }
    }
    for (const QObject *child : window->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (widget && !widget->isWindow()) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

void WindowDebug::runIfAsked(Clock *clock, QIODevice *log)
{
    if (!qEnvironmentVariableIsSet("MORVANTIDE_DEBUG_WINDOWS")) {
        return;
    }
    logWindows(clock, DebugLog(log));
}

QList<QWidget *> WindowDebug::windows()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    QList<QWidget *> found;
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        for (QWidget *widget : widgets) {
            if (widget->windowHandle() == window) {
                found.append(widget);
                break;
            }
        }
    }
    return found;
}

QString WindowDebug::line(const QWidget *window)
{
    const QWidget *content = contentOf(window);
    return className(window) + QStringLiteral(" visible=") +
           (window->isVisible() ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(" frame=") + rectText(window->frameGeometry()) +
           QStringLiteral(" level=") + QString::number(level(window)) + QStringLiteral(" title=") +
           window->windowTitle() + QStringLiteral(" content=") +
           (content ? className(content) : QStringLiteral("QWidget"));
}

QString WindowDebug::className(const QWidget *widget)
{
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

QString WindowDebug::rectText(const QRectF &rect)
{
    return QStringLiteral("(") + number(rect.x()) + QStringLiteral(", ") + number(rect.y()) +
           QStringLiteral(", ") + number(rect.width()) + QStringLiteral(", ") +
           number(rect.height()) + QStringLiteral(")");
}

int WindowDebug::level(const QWidget *window)
{
    // Qt has no window levels; the log uses the numbers of the design's window levels for the
    // kinds of window Qt has: 101 for pop-ups (menus, tool tips, the feed's popup), 8 for modal
    // dialogs, 3 for windows kept above the others (the floating panel), -1 for windows kept
    // below them, 0 for ordinary windows.
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip) {
        return 101;
    }
    if (type == Qt::Dialog && window->isModal()) {
        return 8;
    }
    const Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint)) {
        return 3;
    }
    if (flags.testFlag(Qt::WindowStaysOnBottomHint)) {
        return -1;
    }
    return 0;
}
