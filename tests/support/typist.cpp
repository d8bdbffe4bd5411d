// A window with one text field that has the keyboard focus, standing for whatever the user was
// typing into (a terminal) when they opened the feed. Run as a native client of the desktop's
// compositor; whatever reaches its field is written to the file named on the command line, at
// every change, so that a test can tell whether a keystroke went astray.
//
//   typist <file>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QWidget window;
    window.setWindowTitle(QStringLiteral("typist"));
    // A light window, easy to tell from the app's dark views on a screenshot.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf0));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto *field = new QLineEdit(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addStretch();
    QObject::connect(field, &QLineEdit::textChanged, [path](const QString &text) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text.toUtf8());
        }
    });
    window.resize(800, 600);
    window.show();
    field->setFocus();
    return QApplication::exec();
}
