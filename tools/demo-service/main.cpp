#include "DemoService.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // The logos are painted off screen; the service needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvantide-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the Morvantide service, listening on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the generated data."),
                                        QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption intervalOption(
        QStringLiteral("story-interval"), QStringLiteral("Seconds between new stories."),
        QStringLiteral("SECONDS"), QString::number(DemoService::DefaultStoryInterval.count()));
    parser.addOptions({portOption, seedOption, intervalOption});
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "morvantide-demo-service: --port expects 0..65535\n";
        return 2;
    }
    const quint64 seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
        err << "morvantide-demo-service: --seed expects a non-negative integer\n";
        return 2;
    }
    const int interval = parser.value(intervalOption).toInt(&ok);
    if (!ok || interval <= 0) {
        err << "morvantide-demo-service: --story-interval expects a positive number of seconds\n";
        return 2;
    }

    DemoService service(seed);
    service.setStoryInterval(std::chrono::seconds(interval));
    if (!service.listen(quint16(port))) {
        err << "morvantide-demo-service: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }

    const QString base = service.baseUrl().toString();
    QTextStream out(stdout);
    out << "Morvantide demo service listening on " << base << '\n'
        << "Demo bearer token: " << DemoService::demoToken() << '\n'
        << "Try: curl -H 'Accept: application/json' '" << base
        << "api/feed/all-insights?limit=3'\n";
    out.flush();
    return app.exec();
}
