#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

//! The three text faces of the views and the registration of the font files that ship in the
//! resource directory's "Fonts" folder. Sizes are points, which are logical pixels here as on
//! the platform the design was drawn for.
namespace Fonts {

enum class Family { Sans, Mono, Display };

//! One face of a family: what the family/weight table chooses.
struct Face
{
    QString family;         //!< the family name as registered ("Geist")
    QString postScriptName; //!< the face's PostScript name ("Geist-SemiBold")
    QString style;          //!< the face's style name ("SemiBold")
    QFont::Weight weight;   //!< the face's own weight
};

//! The face a family gives for a requested weight: exact matches of bold, semibold, medium in
//! that order, every other weight the family's text face.
Face face(Family family, QFont::Weight weight);

//! A font of the chosen face at size points, unhinted so that its advances are the design's at
//! every pixel ratio. Draw it through TextLine or TextBlock: QFont itself rounds a face's size
//! to whole pixels when it loads it (14.5 would draw as 15).
QFont font(Family family, qreal size, QFont::Weight weight);
QFont sans(qreal size, QFont::Weight weight = QFont::Normal);
QFont mono(qreal size, QFont::Weight weight = QFont::Normal);
QFont display(qreal size, QFont::Weight weight = QFont::Normal);

//! The font's size in points, as it was asked for.
qreal size(const QFont &font);
//! The font's face at exactly its size, fractional sizes included (kept once per font).
QRawFont exactFace(const QFont &font);

//! The character format that sets text in the font (its letter spacing included), kept once per
//! font: building one sets some twenty properties, and every line of text needs one.
QTextCharFormat textFormat(const QFont &font);

//! Registers, for this process only, every file in <resourceDirectory>/Fonts whose extension
//! is exactly "ttf"; returns the files that were taken. Failures are ignored.
QStringList registerFonts(const QString &resourceDirectory);
//! The same for the running executable's resource directory, when it has one, once per process
//! (later calls do nothing). The first font asked of font() does it.
void registerFonts();
//! Whether <resourceDirectory>/Fonts holds a readable "ttf" file; nothing is registered.
bool hasFontFiles(const QString &resourceDirectory);

} // namespace Fonts
