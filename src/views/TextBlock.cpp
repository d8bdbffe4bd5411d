/*
 * Breaks a text into lines for a width, measures them and draws them, with an optional limit on
 * their number. height() and draw() both take their lines from lines(), so what is measured
 * matches what is painted. lines() remembers the result for the last width only, which suits a
 * measurement followed by a paint at the same width.
 */
#include "TextBlock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace {

const QChar Ellipsis(0x2026);

QString withoutTrailingSpace(QString text)
{
    while (!text.isEmpty() && text.back().isSpace()) {
        text.chop(1);
    }
    return text;
}

} // namespace

TextBlock::TextBlock(QString text, QFont font, int maxLines, qreal extraLineSpacing)
    : m_font(std::move(font)), m_maxLines(maxLines), m_extraLineSpacing(extraLineSpacing)
{
    // Line breaks in the text end a line, as they do wherever the text is shown.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    m_text = std::move(text);
}

QStringList TextBlock::lines(qreal width) const
{
    if (width == m_cachedWidth) {
        return m_cachedLines;
    }
    QStringList result;
    if (!m_text.isEmpty() && width > 0) {
        QTextLayout layout(m_text, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QList<int> starts;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(width);
            starts.append(line.textStart());
            if (m_maxLines > 0 && starts.size() > m_maxLines) {
                break; // one line past the limit is enough to know the text is cut
            }
        }
        layout.endLayout();

        const bool cut = m_maxLines > 0 && starts.size() > m_maxLines;
        const int shown = cut ? m_maxLines : int(starts.size());
        for (int i = 0; i < shown; ++i) {
            const int start = starts[i];
            const int end = i + 1 < starts.size() ? starts[i + 1] : int(m_text.size());
            QString line = m_text.mid(start, end - start);
            if (cut && i == shown - 1) {
                // The last line takes what is left and ends in an ellipsis: up to a line break
                // the ellipsis follows the line's own text, else the rest is cut to the width.
                QString rest = m_text.mid(start);
                const qsizetype breakAt = rest.indexOf(QChar::LineSeparator);
                if (breakAt >= 0) {
                    // With a limit of 1, "One", a break and "Two" become "One…", although "One"
                    // itself fits; elidedText() shortens it further only if the width demands it.
                    rest = withoutTrailingSpace(rest.left(breakAt)) + Ellipsis;
                }
                line = QFontMetricsF(m_font).elidedText(rest, Qt::ElideRight, width);
            }
            line.remove(QChar::LineSeparator);
            result.append(withoutTrailingSpace(line));
        }
    }
    m_cachedWidth = width;
    m_cachedLines = result;
    return result;
}

qreal TextBlock::lineHeight() const
{
    return QFontMetricsF(m_font).height();
}

qreal TextBlock::height(qreal width) const
{
    const qsizetype count = lines(width).size();
    // Without this, no lines would count as minus one gap and give a negative height.
    if (count == 0) {
        return 0;
    }
    // The extra spacing lies only between lines: 3 lines of 16 with 2 extra make 48 + 4 = 52.
    return count * lineHeight() + (count - 1) * m_extraLineSpacing;
}

void TextBlock::draw(QPainter *painter, const QPointF &topLeft, qreal width,
                     const QColor &color) const
{
    const QFontMetricsF metrics(m_font);
    painter->save();
    painter->setFont(m_font);
    painter->setPen(color);
    qreal top = topLeft.y();
    for (const QString &line : lines(width)) {
        // drawText() places the baseline, so the ascent is added to the line's top.
        painter->drawText(QPointF(topLeft.x(), top + metrics.ascent()), line);
        top += metrics.height() + m_extraLineSpacing;
    }
    painter->restore();
}
