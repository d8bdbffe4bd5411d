#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

//! The square brand mark at the left of the feed headers and in the sign-in view: the brand
//! image stretched to the square, or a brand-green disc when there is no image.
class BrandMark : public QWidget
{
    Q_OBJECT

public:
    //! A mark of size × size points showing the application's brand image.
    explicit BrandMark(qreal size, QWidget *parent = nullptr);
    //! A mark showing the given image (or the disc when empty).
    BrandMark(qreal size, std::optional<QImage> logo, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    std::optional<QImage> m_logo;
};
