#pragma once

#include <QColor>

//! The one dark palette of every view. Fifteen opaque colours and the translucent hairline,
//! each made once on first use.
namespace Theme {

const QColor &bg();           //!< background of the whole feed view
const QColor &surface();      //!< story row under the pointer
const QColor &elevated();     //!< chip and icon button under the pointer; logo placeholder
const QColor &secondary();    //!< resting fill of chips, icon buttons; the paused bar
const QColor &border();       //!< outline of company logos
const QColor &borderStrong(); //!< strong outlines of the sign-in form
const QColor &hairline();     //!< one-point separators: white at 7.5 % opacity
const QColor &text();         //!< default text colour
const QColor &muted();        //!< inactive labels and symbols; message bodies
const QColor &dim();          //!< times, summaries, placeholder letters
const QColor &brand();        //!< live dot, active fills, fresh marks, action buttons
const QColor &onBrand();      //!< text and symbols on brand-filled controls
const QColor &accent();       //!< tint of a fresh story's row (drawn at opacity 0.7)
const QColor &up();           //!< positive or zero day change
const QColor &down();         //!< negative day change; "Offline"
const QColor &amber();        //!< "Paused"

//! A colour at the given opacity (0 to 1), for tints such as the fresh row and the pill.
QColor withOpacity(const QColor &color, qreal opacity);

//! The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white), as the
//! web's accessibility guidelines measure it.
qreal contrast(const QColor &a, const QColor &b);
//! The keyboard focus mark's colour over a fill (transparent: the feed's background): the text
//! colour, or the background's on a light fill, whichever stands out more.
QColor focusRing(const QColor &under);

} // namespace Theme
