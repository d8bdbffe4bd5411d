#pragma once

#include <QWidget>

//! The 1-point white outline at 10 % that edges a dark window on a dark desktop (the floating
//! panel's card, the popup). It covers its parent, follows its size, stays above the parent's
//! other children and lets every click through.
class CardOutline : public QWidget
{
public:
    //! The outline's width, in points.
    static constexpr qreal Width = 1;

    //! Edges parent, with corners of radius (0: square).
    CardOutline(QWidget *parent, qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    //! Where the outline is drawn, in the widget's coordinates.
    QRegion edgeBand() const;

    qreal m_radius;
};
