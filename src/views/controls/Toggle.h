#pragma once

#include "PlainButton.h"
#include "views/text/TextBlock.h"

#include <QColor>
#include <QFont>
#include <functional>

//! A labelled switch: the label, then a small track whose knob sits right and whose fill is
//! brand-green when on. A label too long for the width it is given wraps. A flip asks the owner
//! what the switch shows afterwards, so a change the system refused flips straight back. Read by
//! assistive technology as a check box.
class Toggle : public PlainButton
{
    Q_OBJECT

public:
    //! The track of the smallest switch size, points.
    static constexpr qreal TrackWidth = 26;
    static constexpr qreal TrackHeight = 15;
    //! Between the track's edge and the knob.
    static constexpr qreal KnobInset = 1.5;
    //! Between the label and the track.
    static constexpr qreal Gap = 8;

    //! Given the state the user asked for, returns the state to show.
    using Flip = std::function<bool(bool wanted)>;

    Toggle(const QString &label, const QFont &font, const QColor &textColor, bool on, Flip flip,
           QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    //! Where the track is drawn, in the switch's coordinates.
    QRectF trackRect() const;

    //! The track's fill for a state.
    static QColor trackColorOf(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;

private:
    //! The label's box for a width of the whole switch.
    QRectF labelRect(int width) const;

    //! The label, wrapped to the room the track leaves.
    TextBlock m_label;
    QColor m_textColor;
    Flip m_flip;
};
