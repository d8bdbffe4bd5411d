#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

//! The addresses a launch hands to the running instance (the browser sign-in's "morvantide:"
//! URL): read from the command line, passed over the session bus as text and read again by the
//! bus's Open. Both ends read them here, so that what one end accepts the other takes the same.
namespace OpenUrls {

//! The text as an absolute URL (a scheme and more), read strictly; nothing for anything else.
std::optional<QUrl> fromText(const QString &text);

//! Every text of `texts` that reads as such a URL, in order.
QList<QUrl> fromTexts(const QStringList &texts);

//! The text a URL is handed over in (fully encoded).
QString toText(const QUrl &url);

} // namespace OpenUrls
