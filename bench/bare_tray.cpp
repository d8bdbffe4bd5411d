// The reference the whole-process benchmark measures the client against: a Qt Widgets tray app
// with a tray icon and a hidden 420 x 600 window, nothing else. Given BENCH_SHOW_ON_SIGNAL, it
// shows the window on SIGUSR1 and prints the time from show() to the first painted frame, as
// the client does with MORVANTIDE_DEBUG_PAINT.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_signalPipe[2];

class Window : public QWidget
{
public:
    Window() { setFixedSize(420, 600); }
    void showTimed()
    {
        m_clock.start();
        show();
        raise();
        activateWindow();
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::UpdateRequest && m_clock.isValid()) {
            std::fprintf(stderr, "bare: window painted %.1f ms after opening\n",
                         double(m_clock.nsecsElapsed()) / 1e6);
            m_clock.invalidate();
        }
        return handled;
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGreen);
        painter.drawEllipse(pixmap.rect().adjusted(2, 2, -2, -2));
    }
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    Window window;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) == 0) {
        std::signal(SIGUSR1, [](int) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(s_signalPipe[0], &byte, 1);
        });
        auto *notifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&window] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(s_signalPipe[1], &byte, 1);
            window.hide();
            window.showTimed();
        });
    }
    return app.exec();
}
