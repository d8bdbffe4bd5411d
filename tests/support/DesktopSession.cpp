#include "DesktopSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace {

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
         const QString &folder = {})
{
    QProcess process;
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    process.start(program, arguments);
    const bool ok = process.waitForFinished(20000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output) {
        *output = process.readAllStandardOutput();
    }
    if (!ok) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    }
    return ok;
}

// The answer to one command: a whole line. A pipe may bring a line in more than one piece (an
// unbuffered writer sends the text and its line end apart); a piece read as the answer left the
// line end behind as the next command's answer.
bool readAnswer(QProcess &input, const QByteArray &what)
{
    while (!input.canReadLine()) {
        if (!input.waitForReadyRead(10000)) {
            qWarning("virtual input: no answer to %s: %s", what.constData(),
                     input.readAllStandardError().constData());
            return false;
        }
    }
    const QByteArray answer = input.readLine().trimmed();
    if (answer != "ok") {
        qWarning("virtual input: \"%s\" to %s", answer.constData(), what.constData());
        return false;
    }
    return true;
}

// sway's pointer and keyboard: virtual ones of our own (virtual-input.py beside this file),
// plugged in at first use and kept until the test ends; the seat has no others.
QProcess *swayInput()
{
    static QProcess *input = nullptr;
    if (input != nullptr) {
        if (input->state() != QProcess::Running) {
            qWarning("virtual input ended: %s", input->readAllStandardError().constData());
            return nullptr;
        }
        return input;
    }
    input = new QProcess;
    input->setProcessChannelMode(QProcess::SeparateChannels);
    input->setReadChannel(QProcess::StandardOutput);
    input->start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MORVANTIDE_TEST_SUPPORT_DIR "/virtual-input.py"),
                  QStringLiteral("1440"), QStringLiteral("900")});
    if (!readAnswer(*input, "start")) {
        return nullptr;
    }
    // Clients hear of the seat's new pointer in their own time.
    QThread::msleep(500);
    return input;
}

bool swayInputCommand(const QByteArray &line)
{
    QProcess *input = swayInput();
    if (input == nullptr) {
        return false;
    }
    input->write(line + '\n');
    return readAnswer(*input, line);
}

// Everything written into fd until its last writer closes it (or nothing comes for timeoutMs).
QByteArray readToEnd(int fd, int timeoutMs)
{
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, timeoutMs) <= 0) {
            qWarning("screenshot: no end to the pixels after %lld bytes", qlonglong(bytes.size()));
            return {};
        }
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) {
            return bytes;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {};
        }
        bytes.append(chunk, got);
    }
}

// KWin's ScreenShot2: the pixels of the whole workspace come down a pipe whose write end goes
// with the call; the answer tells their size, row stride and QImage format.
QImage kwinScreenshot()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    // Read while KWin writes: the pixels are far more than a pipe holds.
    QByteArray bytes;
    std::thread reader([&] {
        bytes = readToEnd(ends[0], 20000);
        ::close(ends[0]);
    });
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    call << QVariantMap{{QStringLiteral("native-resolution"), true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
    // The message holds a copy of the write end; only KWin's may stay open, so that the
    // reader sees the end.
    ::close(ends[1]);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    call = QDBusMessage();
    reader.join();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qWarning("screenshot: %s", qPrintable(reply.errorMessage()));
        return {};
    }
    const QVariantMap meta = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const int width = meta.value(QStringLiteral("width")).toInt();
    const int height = meta.value(QStringLiteral("height")).toInt();
    const qsizetype stride = meta.value(QStringLiteral("stride")).toLongLong();
    auto format = QImage::Format(meta.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || stride <= 0 || bytes.size() < stride * height) {
        qWarning("screenshot: %lld bytes for %dx%d, stride %lld", qlonglong(bytes.size()), width,
                 height, qlonglong(stride));
        return {};
    }
    // The screen shows no transparency: its alpha, if any, is dropped as it is for the display.
    if (format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied) {
        format = QImage::Format_RGB32;
    }
    const QImage view(reinterpret_cast<const uchar *>(bytes.constData()), width, height, stride,
                      format);
    // A deep copy: the view's pixels go with bytes.
    return view.copy().convertToFormat(QImage::Format_RGB32);
}

// A high-density screen's picture is larger than the toolkit decodes by default.
template <typename Decode> QImage decodeLarge(Decode decode)
{
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(128);
    QImage image = decode();
    QImageReader::setAllocationLimit(limit);
    return image;
}

// weston's seat: the keyboard and pointer of the X server it draws into, which xdotool drives
// through XTEST there. weston's window sits at that screen's top-left corner, so its places are
// the desktop's.
bool westonInput(const QStringList &arguments)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"),
                       qEnvironmentVariable("MORVANTIDE_COMPOSITOR_SCREEN"));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    const bool ok = xdotool.waitForFinished(20000) &&
                    xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    if (!ok) {
        qWarning("xdotool %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 xdotool.readAllStandardError().constData());
    }
    // weston reads its window's events in its own time.
    QThread::msleep(100);
    return ok;
}

bool westonHasSeat()
{
    return !qEnvironmentVariableIsEmpty("MORVANTIDE_COMPOSITOR_SCREEN");
}

QString home()
{
    return qEnvironmentVariable("MORVANTIDE_COMPOSITOR_HOME");
}

// GNOME's virtual devices, made once and kept plugged in: a device that comes and goes with
// each event makes clients drop what it sent.
const char *gnomeDevices = R"JS(
const Clutter = imports.gi.Clutter;
const seat = Clutter.get_default_backend().get_default_seat();
if (!global.__testPointer)
    global.__testPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
if (!global.__testKeyboard)
    global.__testKeyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
const now = () => imports.gi.GLib.get_monotonic_time();
)JS";

bool gnomeKeyvals(const QString &keyvals)
{
    const QString script = QString::fromLatin1(gnomeDevices) + QStringLiteral(R"JS(
for (const keyval of %1) {
    global.__testKeyboard.notify_keyval(now(), keyval, Clutter.KeyState.PRESSED);
    global.__testKeyboard.notify_keyval(now(), keyval, Clutter.KeyState.RELEASED);
}
true
)JS")
                                                                   .arg(keyvals);
    return DesktopSession::evaluate(script).toBool();
}

} // namespace

namespace DesktopSession {

QString compositor()
{
    return qEnvironmentVariable("MORVANTIDE_COMPOSITOR");
}

bool canClick()
{
    return compositor() == QLatin1String("sway") || compositor() == QLatin1String("gnome") ||
           (compositor() == QLatin1String("weston") && westonHasSeat());
}

bool canType()
{
    return canClick();
}

bool plugIn()
{
    if (compositor() == QLatin1String("sway")) {
        return swayInput() != nullptr;
    }
    if (compositor() == QLatin1String("gnome")) {
        return evaluate(QString::fromLatin1(gnomeDevices) + QStringLiteral("true")).toBool();
    }
    return true;
}

bool click(const QPoint &at, int count)
{
    if (compositor() == QLatin1String("sway")) {
        // Moved twice: a pointer's first motion can go before the bar has taken it in.
        const QByteArray x = QByteArray::number(at.x());
        const QByteArray y = QByteArray::number(at.y());
        return swayInputCommand("move " + QByteArray::number(std::max(0, at.x() - 1)) + ' ' + y) &&
               swayInputCommand("move " + x + ' ' + y) &&
               swayInputCommand("click " + QByteArray::number(count));
    }
    if (compositor() == QLatin1String("gnome")) {
        const QString script = QString::fromLatin1(gnomeDevices) + QStringLiteral(R"JS(
const pointer = global.__testPointer;
pointer.notify_absolute_motion(now(), %1, %2);
for (let i = 0; i < %3; i++) {
    pointer.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
    pointer.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
}
true
)JS")
                                                                       .arg(at.x())
                                                                       .arg(at.y())
                                                                       .arg(count);
        return evaluate(script).toBool();
    }
    if (compositor() == QLatin1String("weston")) {
        const QString x = QString::number(at.x());
        const QString y = QString::number(at.y());
        // From outside weston's window into it: weston places the pointer where it entered.
        return westonInput({QStringLiteral("mousemove"), QStringLiteral("1446"),
                            QStringLiteral("906")}) &&
               westonInput({QStringLiteral("mousemove"), x, y}) &&
               westonInput({QStringLiteral("click"), QStringLiteral("--repeat"),
                            QString::number(count), QStringLiteral("1")});
    }
    return false;
}

bool rightClick(const QPoint &at)
{
    if (compositor() != QLatin1String("sway")) {
        return false;
    }
    const QByteArray x = QByteArray::number(at.x());
    const QByteArray y = QByteArray::number(at.y());
    return swayInputCommand("move " + QByteArray::number(std::max(0, at.x() - 1)) + ' ' + y) &&
           swayInputCommand("move " + x + ' ' + y) && swayInputCommand("rightclick");
}

bool type(const QString &text)
{
    if (compositor() == QLatin1String("sway")) {
        return swayInputCommand("type " + text.toUtf8());
    }
    if (compositor() == QLatin1String("gnome")) {
        QStringList keyvals;
        for (const QChar c : text) {
            keyvals.append(QStringLiteral("Clutter.unicode_to_keysym(%1)").arg(c.unicode()));
        }
        return gnomeKeyvals(QLatin1Char('[') + keyvals.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    if (compositor() == QLatin1String("weston")) {
        return westonInput({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                            text});
    }
    return false;
}

bool key(const QString &name)
{
    if (compositor() == QLatin1String("sway")) {
        return swayInputCommand("key " + name.toUtf8());
    }
    if (compositor() == QLatin1String("gnome")) {
        return gnomeKeyvals(QStringLiteral("[Clutter.KEY_%1]").arg(name));
    }
    if (compositor() == QLatin1String("weston")) {
        return westonInput({QStringLiteral("key"), name});
    }
    return false;
}

QImage screenshot()
{
    const QString kind = compositor();
    if (kind == QLatin1String("sway")) {
        QByteArray png;
        if (!run(QStringLiteral("grim"), {QStringLiteral("-")}, &png)) {
            return {};
        }
        return decodeLarge([&] { return QImage::fromData(png, "PNG"); });
    }
    if (kind == QLatin1String("gnome")) {
        // The shell writes the file itself, as its own user: into its own folder.
        const QString path = home() + QStringLiteral("/screenshot.png");
        QFile::remove(path);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell.Screenshot"),
            QStringLiteral("/org/gnome/Shell/Screenshot"),
            QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
        call << false << false << path;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning("screenshot: %s", qPrintable(reply.errorMessage()));
            return {};
        }
        return decodeLarge([&] { return QImage(path); });
    }
    if (kind == QLatin1String("weston")) {
        // weston-screenshooter names its file after the time, in its working folder.
        QTemporaryDir folder;
        if (!run(QStringLiteral("weston-screenshooter"), {}, nullptr, folder.path())) {
            return {};
        }
        const QStringList files = QDir(folder.path()).entryList({QStringLiteral("*.png")});
        return files.isEmpty()
                   ? QImage()
                   : decodeLarge([&] { return QImage(folder.filePath(files.constFirst())); });
    }
    if (kind == QLatin1String("kwin")) {
        return kwinScreenshot();
    }
    return {};
}

QVariant evaluate(const QString &script)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    const QVariantList arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() != 2 ||
        !arguments.at(0).toBool()) {
        qWarning("Eval failed: %s %s", qPrintable(reply.errorMessage()),
                 qPrintable(arguments.value(1).toString()));
        return {};
    }
    const QString answer = arguments.at(1).toString();
    if (answer.isEmpty()) {
        return QVariant();
    }
    // A bare value (true, 3, a string) is JSON too, but not a document: wrap it.
    const QJsonDocument document =
        QJsonDocument::fromJson((QStringLiteral("[") + answer + QStringLiteral("]")).toUtf8());
    return document.array().isEmpty() ? QVariant() : document.array().at(0).toVariant();
}

} // namespace DesktopSession
