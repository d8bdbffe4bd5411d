// The command line, as main() reads it: the input's bytes split at each zero byte into the
// arguments that follow the program's name, each decoded as main() decodes argv.

#include "FuzzInput.h"
#include "shell/LaunchArguments.h"
#include "shell/OpenUrls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments{QStringLiteral("morvantide")};
    for (const QByteArray &argument : FuzzInput::bytes(data, size).split('\0')) {
        arguments.append(QString::fromLocal8Bit(argument));
    }
    const LaunchArguments parsed = LaunchArguments::parse(arguments);
    if (parsed.request == LaunchArguments::Request::Mistake) {
        FuzzInput::check(!parsed.mistake.isEmpty(), "a mistake says what was wrong");
        FuzzInput::check(LaunchArguments::mistakeText(parsed.mistake).endsWith(u'\n'),
                         "the mistake's text ends its line");
        return 0;
    }
    for (const QUrl &url : parsed.urls) {
        FuzzInput::check(url.isValid() && !url.isRelative(), "an address is absolute and valid");
        // A second launch hands its addresses over the bus as text, where Open reads them again:
        // each must be taken there and stand for the same address (the same text handed on; the
        // objects may differ in how they keep a character, such as a '#' in the fragment).
        const QString text = OpenUrls::toText(url);
        const std::optional<QUrl> delivered = OpenUrls::fromText(text);
        FuzzInput::check(delivered.has_value(), "an address handed over is taken");
        FuzzInput::check(OpenUrls::toText(*delivered) == text,
                         "an address handed over arrives unchanged");
    }
    return 0;
}
