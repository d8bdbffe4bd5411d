#include "Fonts.h"

#include "service/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>

namespace {

// Qt sizes fonts in typographic points at a logical resolution of 96 dots per inch, while the
// design's points are logical pixels.
constexpr qreal QtPointsPerDesignPoint = 72.0 / 96.0;

Fonts::Face make(const char *family, const char *psFamily, const char *style, QFont::Weight weight)
{
    const QString styleName = QString::fromLatin1(style);
    return {QString::fromLatin1(family),
            QString::fromLatin1(psFamily) + QLatin1Char('-') + styleName, styleName, weight};
}

} // namespace

Fonts::Face Fonts::face(Family family, QFont::Weight weight)
{
    switch (family) {
    case Family::Sans:
        if (weight == QFont::Bold) {
            return make("Geist", "Geist", "Bold", QFont::Bold);
        }
        if (weight == QFont::DemiBold) {
            return make("Geist", "Geist", "SemiBold", QFont::DemiBold);
        }
        if (weight == QFont::Medium) {
            return make("Geist", "Geist", "Medium", QFont::Medium);
        }
        return make("Geist", "Geist", "Regular", QFont::Normal);
    case Family::Mono:
        if (weight == QFont::DemiBold || weight == QFont::Bold) {
            return make("Geist Mono", "GeistMono", "SemiBold", QFont::DemiBold);
        }
        if (weight == QFont::Medium) {
            return make("Geist Mono", "GeistMono", "Medium", QFont::Medium);
        }
        return make("Geist Mono", "GeistMono", "Regular", QFont::Normal);
    case Family::Display:
        if (weight == QFont::Bold) {
            return make("Instrument Sans", "InstrumentSans", "Bold", QFont::Bold);
        }
        if (weight == QFont::Medium) {
            return make("Instrument Sans", "InstrumentSans", "Medium", QFont::Medium);
        }
        return make("Instrument Sans", "InstrumentSans", "SemiBold", QFont::DemiBold);
    }
    Q_UNREACHABLE();
}

QFont Fonts::font(Family family, qreal size, QFont::Weight weight)
{
    // The faces are registered when the first view asks for one, not at start: registering
    // starts the platform's font configuration, and the tray icon does not wait for that.
    registerFonts();
    const Face chosen = face(family, weight);
    QFont result(chosen.family);
    result.setWeight(chosen.weight);
    result.setPointSizeF(size * QtPointsPerDesignPoint);
    result.setStyleHint(family == Family::Mono ? QFont::Monospace : QFont::SansSerif);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

qreal Fonts::size(const QFont &font)
{
    if (font.pointSizeF() > 0) {
        return font.pointSizeF() / QtPointsPerDesignPoint;
    }
    return font.pixelSize();
}

QRawFont Fonts::exactFace(const QFont &font)
{
    // Loading a face is slow and the views ask for a handful of fonts on every paint. Views live
    // on the main thread only.
    // Keyed by the font itself: QFont::key() writes the whole description out as text each time.
    static QHash<QFont, QRawFont> faces;
    const auto found = faces.constFind(font);
    if (found != faces.cend()) {
        return *found;
    }
    QRawFont face = QRawFont::fromFont(font);
    face.setPixelSize(size(font));
    faces.insert(font, face);
    return face;
}

QTextCharFormat Fonts::textFormat(const QFont &font)
{
    static QHash<QFont, QTextCharFormat> formats;
    const auto found = formats.constFind(font);
    if (found != formats.cend()) {
        return *found;
    }
    QTextCharFormat format;
    format.setFont(font);
    formats.insert(font, format);
    return format;
}

QFont Fonts::sans(qreal size, QFont::Weight weight)
{
    return font(Family::Sans, size, weight);
}

QFont Fonts::mono(qreal size, QFont::Weight weight)
{
    return font(Family::Mono, size, weight);
}

QFont Fonts::display(qreal size, QFont::Weight weight)
{
    return font(Family::Display, size, weight);
}

namespace {

// The readable files of <resourceDirectory>/Fonts whose extension is exactly "ttf" (the test is
// case-sensitive), by name.
QStringList fontFiles(const QString &resourceDirectory)
{
    QStringList files;
    const QDir folder(QDir(resourceDirectory).filePath(QStringLiteral("Fonts")));
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() == QLatin1String("ttf")) {
            files.append(entry.filePath());
        }
    }
    return files;
}

} // namespace

QStringList Fonts::registerFonts(const QString &resourceDirectory)
{
    QStringList taken;
    for (const QString &file : fontFiles(resourceDirectory)) {
        if (QFontDatabase::addApplicationFont(file) != -1) {
            taken.append(file);
        }
    }
    return taken;
}

void Fonts::registerFonts()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    if (const auto directory = Bundle::resourceDirectory(QCoreApplication::applicationDirPath())) {
        registerFonts(*directory);
    }
}

bool Fonts::hasFontFiles(const QString &resourceDirectory)
{
    return !fontFiles(resourceDirectory).isEmpty();
}
