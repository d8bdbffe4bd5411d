#include "Logo.h"

#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/TextLine.h"

#include "feed/FeedStore.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QtMath>

Logo::Logo(std::optional<FeedCompany> company, FeedStore *store, qreal size, QWidget *parent)
    : QWidget(parent), m_company(std::move(company)), m_store(store), m_size(size)
{
    // Part of the row: clicks and the pointer belong to the row around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    if (m_store) {
        connect(m_store, &FeedStore::logosChanged, this, qOverload<>(&QWidget::update));
    }
}

QString Logo::letter(const std::optional<FeedCompany> &company)
{
    if (!company || !company->ticker || company->ticker->isEmpty()) {
        return {};
    }
    // One user-perceived character, so that a letter with a combining mark stays whole.
    const QString &ticker = *company->ticker;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, ticker);
    const qsizetype end = finder.toNextBoundary();
    return ticker.left(end > 0 ? end : 1);
}

QRectF Logo::imageRect(const QSizeF &imageSize, const QRectF &box)
{
    if (imageSize.isEmpty()) {
        return {};
    }
    const QSizeF fitted = imageSize.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                  fitted.width(), fitted.height());
}

QSize Logo::sizeHint() const
{
    return QSize(qCeil(m_size), qCeil(m_size));
}

void Logo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF box(0, 0, m_size, m_size);
    const qreal radius = cornerRadius(m_size);
    QPainterPath tile;
    tile.addRoundedRect(box, radius, radius);
    painter.setClipPath(tile);

    // Asking for the logo may start its download; the store tells us when it lands.
    const std::optional<QImage> image =
        m_company && m_store ? m_store->logo(*m_company) : std::nullopt;
    if (image && !image->isNull()) {
        painter.fillRect(box, Qt::white);
        const QSizeF imageSize = image->deviceIndependentSize();
        painter.drawImage(imageRect(imageSize, box), *image);
    } else {
        painter.fillRect(box, Theme::elevated());
        const QString text = letter(m_company);
        if (!text.isEmpty()) {
            TextLine(text, Fonts::mono(letterSize(m_size), QFont::DemiBold))
                .draw(&painter, box, Qt::AlignHCenter, Theme::dim());
        }
    }

    // The outline lies inside the square, on the same rounded shape, so none of it is cut off.
    painter.setClipping(false);
    const qreal inset = OutlineWidth / 2;
    painter.setPen(QPen(Theme::border(), OutlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset,
                            radius - inset);
}
