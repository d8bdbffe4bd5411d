/*
 * Reduces a company's optional fields to a comparable domain, a label and its JSON form.
 */
#include "DemoCompany.h"

#include <QUrl>

QString DemoCompany::domain() const
{
    if (!website.isString())
        return {};
    QString text = website.toString().trimmed();
    // Without a scheme QUrl would take "betawavebio.com" for a path and report an empty host.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    QString host = QUrl(text).host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

QString DemoCompany::displayName() const
{
    return name.isString() ? name.toString() : ticker.toString();
}

QJsonObject DemoCompany::toJson() const
{
    // The name is inserted even when null; only ticker and website can be left out.
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (!ticker.isUndefined())
        object.insert(QStringLiteral("ticker"), ticker);
    if (!website.isUndefined())
        object.insert(QStringLiteral("website"), website);
    return object;
}
