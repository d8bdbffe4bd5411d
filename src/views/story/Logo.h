#pragma once

#include "service/Records.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>

class FeedStore;

//! A company's logo in a rounded square: the image letterboxed on white once the store has it,
//! else the ticker's first character on a dark tile.
class Logo : public QWidget
{
    Q_OBJECT

public:
    //! Corner radius and placeholder letter size, as fractions of the logo's side.
    static constexpr qreal CornerRatio = 0.24;
    static constexpr qreal LetterRatio = 0.4;
    static constexpr qreal OutlineWidth = 1;

    //! size is the side of the square in points.
    Logo(std::optional<FeedCompany> company, FeedStore *store, qreal size,
         QWidget *parent = nullptr);

    const std::optional<FeedCompany> &company() const { return m_company; }
    qreal side() const { return m_size; }

    //! The placeholder letter: the first character of the company's ticker, case unchanged;
    //! empty without a company or a ticker.
    static QString letter(const std::optional<FeedCompany> &company);
    static qreal cornerRadius(qreal size) { return size * CornerRatio; }
    static qreal letterSize(qreal size) { return size * LetterRatio; }
    //! Where an image of imageSize goes in box: as large as fits, aspect kept, centred.
    static QRectF imageRect(const QSizeF &imageSize, const QRectF &box);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<FeedCompany> m_company;
    FeedStore *m_store;
    qreal m_size;
};
