#include "Prefs.h"

#include <QSettings>

// The native settings format on Linux is text: values written as numbers or flags come back
// as strings, so each reader accepts the typed value and its text form, and nothing else.

FeedTab Prefs::tab(const QSettings &settings)
{
    const QVariant value = settings.value(QStringLiteral("tab"));
    if (value.typeId() == QMetaType::QString) {
        if (const std::optional<FeedTab> tab = FeedTabs::fromRawValue(value.toString())) {
            return *tab;
        }
    }
    return FeedTab::everything;
}

void Prefs::setTab(QSettings &settings, FeedTab tab)
{
    settings.setValue(QStringLiteral("tab"), FeedTabs::rawValue(tab));
}

qint64 Prefs::lastSeenId(const QSettings &settings)
{
    const QVariant value = settings.value(QStringLiteral("lastSeenId"));
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok);
        return ok ? id : 0;
    }
    default:
        return 0;
    }
}

void Prefs::setLastSeenId(QSettings &settings, qint64 id)
{
    settings.setValue(QStringLiteral("lastSeenId"), id);
}

bool Prefs::notify(const QSettings &settings)
{
    const QVariant value = settings.value(QStringLiteral("notify"));
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == u"false") {
            return false;
        }
    }
    return true;
}
