#include "DemoService.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

// Returns 2 for a rejected option value and 1 when the state folder or the port can't be used;
// otherwise the event loop's exit code is returned. Scripts can thus tell a wrong call from a
// failed start.
int main(int argc, char *argv[])
{
    // The logos are painted off screen; the service needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable has to be set before it. A
    // platform already named in the environment is kept.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvantide-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the Morvantide service, listening on 127.0.0.1."));
    parser.addHelpOption();
    // Defaults are given as text and go through the same conversion and checks as typed values.
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the generated data."),
                                        QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption intervalOption(
        QStringLiteral("story-interval"), QStringLiteral("Seconds between new stories."),
        QStringLiteral("SECONDS"), QString::number(DemoService::DefaultStoryInterval.count()));
    const QCommandLineOption lifetimeOption(
        QStringLiteral("id-token-lifetime"),
        QStringLiteral("Seconds an identity token of the identity provider stays valid."),
        QStringLiteral("SECONDS"), QStringLiteral("3600"));
    // Has no default, unlike the length of the pauses: leaving it out is what turns the pauses
    // off.
    const QCommandLineOption pauseEveryOption(
        QStringLiteral("pause-free-every"),
        QStringLiteral("Pause the free account's feed at the end of every SECONDS."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption pauseForOption(
        QStringLiteral("pause-free-for"),
        QStringLiteral("How long each of those pauses lasts (less than the period)."),
        QStringLiteral("SECONDS"), QStringLiteral("60"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Folder to keep the signing key, issued tokens, follows and the stories "
                       "served in across restarts (made when missing): a restart continues the "
                       "story stream. Without it nothing is kept."),
        QStringLiteral("DIR"));
    const QCommandLineOption freshOption(
        QStringLiteral("fresh"),
        QStringLiteral("Forget what the state folder holds: every saved session ends. Story ids "
                       "still rise above the saved ones."));
    parser.addOptions({portOption, seedOption, intervalOption, lifetimeOption, pauseEveryOption,
                       pauseForOption, stateOption, freshOption});
    // Prints the help or an unknown-option error and exits the process itself, so the code below
    // sees known options only.
    parser.process(app);

    // Messages are buffered and reach stderr when this stream is destroyed on return, so the early
    // returns need no flush.
    QTextStream err(stderr);
    bool ok = false;
    // A failed conversion also yields 0, which is a valid port here, so ok must be tested. The
    // upper bound protects the later cast to quint16: 70000 would otherwise silently become 4464.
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

    const int lifetime = parser.value(lifetimeOption).toInt(&ok);
    if (!ok || lifetime <= 0) {
        err << "morvantide-demo-service: --id-token-lifetime expects a positive number of "
               "seconds\n";
        return 2;
    }

    // Zero stands for no pauses. The length is checked first, even when no period is given,
    // because the period is compared with it.
    int pauseEvery = 0;
    const int pauseFor = parser.value(pauseForOption).toInt(&ok);
    if (!ok || pauseFor <= 0) {
        err << "morvantide-demo-service: --pause-free-for expects a positive number of seconds\n";
        return 2;
    }
    if (parser.isSet(pauseEveryOption)) {
        pauseEvery = parser.value(pauseEveryOption).toInt(&ok);
        // The period must be strictly longer than the pause, or the feed would never be open. With
        // the default pause of 60, a period of 60 is rejected, while 600 leaves 540 seconds open
        // and then 60 paused.
        if (!ok || pauseEvery <= pauseFor) {
            err << "morvantide-demo-service: --pause-free-every expects more seconds than "
                   "--pause-free-for\n";
            return 2;
        }
    }

    if (parser.isSet(freshOption) && !parser.isSet(stateOption)) {
        err << "morvantide-demo-service: --fresh needs --state DIR\n";
        return 2;
    }

    // Declared after app, so it is destroyed before it.
    DemoService service(seed);
    // Clients remember the last story id they saw: ids rise with the clock from run to run;
    // with a state folder the stream goes on where it was (or, fresh, above the saved last id).
    service.continueStoryIdsAbove(StoryStream::idFloorAt(service.now()));
    if (parser.isSet(stateOption)) {
        QString error;
        // A state folder that can't be used stops the start rather than running on without saving.
        if (!service.keepStateIn(parser.value(stateOption), parser.isSet(freshOption), &error)) {
            err << "morvantide-demo-service: " << error << '\n';
            return 1;
        }
    }
    if (pauseEvery > 0)
        service.pauseFeedEvery(DemoService::freeEmail(), std::chrono::seconds(pauseEvery),
                               std::chrono::seconds(pauseFor));
    // The settings are applied before listening, so even the first request is answered under them.
    service.identityProvider().setIdTokenLifetime(std::chrono::seconds(lifetime));
    service.setStoryInterval(std::chrono::seconds(interval));
    if (!service.listen(quint16(port))) {
        err << "morvantide-demo-service: cannot listen on 127.0.0.1:" << port
            << " (is the port in use?)\n";
        return 1;
    }

    // Read after listening, because with port 0 the real port is known only then. The sample paths
    // below are appended without a slash, so they count on this address ending in one.
    const QString base = service.baseUrl().toString();
    QTextStream out(stdout);
    out << "Morvantide demo service listening on " << base << '\n'
        << "Identity provider: " << service.identityProviderUrl().toString() << '\n'
        << "Demo accounts (password \"" << IdentityProvider::demoPassword() << "\"):";
    for (const DemoIdentity &identity : IdentityProvider::demoIdentities())
        out << ' ' << identity.email;
    out << '\n'
        << "Try: curl -H 'Accept: application/json' '" << base << "api/feed/all-insights?limit=3'\n"
        << "An identity token for the signed-in endpoints (the \"IdToken\" of the answer):\n"
        << "  curl -s -X POST -H 'Content-Type: application/x-amz-json-1.1' \\\n"
        << "    -H 'X-Amz-Target: AWSCognitoIdentityProviderService.InitiateAuth' \\\n"
        << "    -d '{\"ClientId\":\"" << DemoService::clientId()
        << "\",\"AuthFlow\":\"USER_PASSWORD_AUTH\",\"AuthParameters\":{\"USERNAME\":\""
        << DemoService::demoEmail() << "\",\"PASSWORD\":\"" << IdentityProvider::demoPassword()
        << "\"}}' \\\n"
        << "    '" << service.identityProviderUrl().toString() << "'\n"
        << "then: curl -H 'Authorization: Bearer <IdToken>' '" << base << "api/settings/follows'\n";
    // The stream lives until main returns; without the flush the text could sit in its buffer for
    // as long as the service runs.
    out.flush();
    return app.exec();
}
