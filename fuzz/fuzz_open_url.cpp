// The addresses the session bus's Open hands the running instance (a list of strings), as
// ApplicationAdaptor reads them: the input's bytes split at each zero byte, each part decoded as
// UTF-8 as the bus delivers it.

#include "FuzzInput.h"
#include "shell/OpenUrls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList uris;
    for (const QByteArray &uri : FuzzInput::bytes(data, size).split('\0')) {
        uris.append(QString::fromUtf8(uri));
    }
    const QList<QUrl> urls = OpenUrls::fromTexts(uris);
    FuzzInput::check(urls.size() <= uris.size(), "at most one address per string");
    for (const QUrl &url : urls) {
        FuzzInput::check(url.isValid() && !url.isRelative(), "an address is absolute and valid");
        // What is taken is taken again when handed on, as the same address.
        const QString text = OpenUrls::toText(url);
        const std::optional<QUrl> again = OpenUrls::fromText(text);
        FuzzInput::check(again.has_value() && OpenUrls::toText(*again) == text,
                         "an address reads back unchanged");
    }
    return 0;
}
