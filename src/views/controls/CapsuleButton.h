#pragma once

#include "PlainButton.h"

#include <QColor>
#include <QFont>

//! A label on a capsule: the face of the action buttons ("Stay live", a message's action) and of
//! the tab chips. Sized from its label and paddings.
class CapsuleButton : public PlainButton
{
    Q_OBJECT

public:
    //! How the face is drawn.
    struct Look
    {
        QFont font;
        QColor textColor;
        QColor fill;
        QColor hoverFill; //!< the fill while the pointer is over the button
        qreal paddingX;   //!< left and right, points
        qreal paddingY;   //!< top and bottom, points
    };

    //! An action button: label in textColor on a fill that does not change under the pointer.
    static Look plain(const QFont &font, const QColor &textColor, const QColor &fill,
                      qreal paddingX, qreal paddingY);

    CapsuleButton(const QString &label, const Look &look, std::function<void()> action = {},
                  QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    void setLook(const Look &look);
    //! The label; it is also the button's accessible name.
    void setLabel(const QString &label);

    //! The fill the capsule has right now.
    QColor currentFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
