#include "TextLine.h"

#include "views/look/Fonts.h"

#include <QPainter>
#include <QTextLayout>

TextLine::TextLine(const QString &text, const QFont &font)
    : m_text(text), m_font(font), m_layout(std::make_shared<QTextLayout>(text, font))
{
    m_layout->setRawFont(Fonts::exactFace(font));
    // A layout set in a raw font takes letter spacing from its formats, not from its font.
    QTextLayout::FormatRange whole;
    whole.start = 0;
    whole.length = int(text.size());
    whole.format = Fonts::textFormat(font);
    m_layout->setFormats({whole});
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    m_layout->setTextOption(option);
    // The shaped glyphs are kept: without the cache the layout forgets them at endLayout() and
    // shapes the text again at every paint.
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    QTextLine line = m_layout->createLine();
    if (line.isValid()) {
        line.setPosition(QPointF(0, 0));
    }
    m_layout->endLayout();
}

qreal TextLine::width() const
{
    if (!m_layout || m_layout->lineCount() == 0) {
        return 0;
    }
    return m_layout->lineAt(0).horizontalAdvance();
}

qreal TextLine::ascent(const QFont &font)
{
    return Fonts::exactFace(font).ascent();
}

qreal TextLine::height(const QFont &font)
{
    const QRawFont face = Fonts::exactFace(font);
    return face.ascent() + face.descent();
}

void TextLine::draw(QPainter *painter, const QPointF &baselineLeft, const QColor &color) const
{
    if (!m_layout || m_layout->lineCount() == 0) {
        return;
    }
    painter->save();
    painter->setPen(color);
    // The layout's line stands at its top, the baseline one ascent of the layout's face below.
    const qreal lineAscent = m_layout->lineAt(0).ascent();
    m_layout->draw(painter, baselineLeft - QPointF(0, lineAscent));
    painter->restore();
}

void TextLine::draw(QPainter *painter, const QRectF &box, Qt::Alignment alignment,
                    const QColor &color) const
{
    qreal x = box.left();
    if (alignment & Qt::AlignRight) {
        x = box.right() - width();
    } else if (alignment & Qt::AlignHCenter) {
        x = box.center().x() - width() / 2;
    }
    const qreal baseline = box.top() + (box.height() - height()) / 2 + ascent();
    draw(painter, QPointF(x, baseline), color);
}
