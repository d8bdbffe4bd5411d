#include "Prefs.h"

#include <QSettings>
#include <cmath>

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

namespace {

qint64 storedId(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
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

} // namespace

qint64 Prefs::lastSeenId(const QSettings &settings)
{
    return storedId(settings, QStringLiteral("lastSeenId"));
}

qint64 Prefs::lastNotifiedId(const QSettings &settings)
{
    return storedId(settings, QStringLiteral("lastNotifiedId"));
}

void Prefs::setLastNotifiedId(QSettings &settings, qint64 id)
{
    settings.setValue(QStringLiteral("lastNotifiedId"), id);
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

void Prefs::setNotify(QSettings &settings, bool on)
{
    settings.setValue(QStringLiteral("notify"), on);
}

namespace {

// A real number as written by this application (a double) or by hand (an integer, or text in the
// C number format); anything else, and anything not finite, reads as the fallback.
qreal readReal(const QSettings &settings, const QString &key, qreal fallback)
{
    const QVariant value = settings.value(key);
    qreal number = fallback;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        // QString::toDouble reads the C number format in every locale, as the file holds it.
        bool ok = false;
        number = value.toString().toDouble(&ok);
        if (!ok) {
            return fallback;
        }
        break;
    }
    default:
        return fallback;
    }
    return std::isfinite(number) ? number : fallback;
}

// A flag written by this application (a Boolean) or read back as text from the file; anything
// else reads as false.
bool readFlag(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    return value.typeId() == QMetaType::QString && value.toString() == u"true";
}

} // namespace

qreal Prefs::overlayOpacity(const QSettings &settings)
{
    return readReal(settings, QStringLiteral("overlayOpacity"), 0.94);
}

void Prefs::setOverlayOpacity(QSettings &settings, qreal opacity)
{
    settings.setValue(QStringLiteral("overlayOpacity"), opacity);
}

bool Prefs::welcomed(const QSettings &settings)
{
    return readFlag(settings, QStringLiteral("welcomed"));
}

void Prefs::setWelcomed(QSettings &settings, bool welcomed)
{
    settings.setValue(QStringLiteral("welcomed"), welcomed);
}

bool Prefs::overlayVisible(const QSettings &settings)
{
    return readFlag(settings, QStringLiteral("overlayVisible"));
}

void Prefs::setOverlayVisible(QSettings &settings, bool visible)
{
    settings.setValue(QStringLiteral("overlayVisible"), visible);
}

bool Prefs::overlayFolded(const QSettings &settings)
{
    return readFlag(settings, QStringLiteral("overlayFolded"));
}

void Prefs::setOverlayFolded(QSettings &settings, bool folded)
{
    settings.setValue(QStringLiteral("overlayFolded"), folded);
}

qreal Prefs::overlayExpandedHeight(const QSettings &settings)
{
    return readReal(settings, QStringLiteral("overlayExpandedHeight"), 0);
}

void Prefs::setOverlayExpandedHeight(QSettings &settings, qreal height)
{
    settings.setValue(QStringLiteral("overlayExpandedHeight"), height);
}

QString Prefs::overlayFrameKey()
{
    return QStringLiteral("MorvantideOverlay");
}

std::optional<QRect> Prefs::overlayFrame(const QSettings &settings)
{
    const QVariant saved = settings.value(overlayFrameKey());
    if (saved.typeId() == QMetaType::QRect && saved.toRect().isValid()) {
        return saved.toRect();
    }
    return std::nullopt;
}
