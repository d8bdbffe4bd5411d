#include "TextBlock.h"

#include "TextLine.h"
#include "views/look/Fonts.h"

#include <QPainter>
#include <QTextBoundaryFinder>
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

// The longest start of text, cut after a whole character and without trailing spaces, that fits
// in width with the ellipsis after it.
QString elided(const QString &text, const QFont &font, qreal width)
{
    auto fits = [&](qsizetype length) {
        return TextLine(withoutTrailingSpace(text.left(length)) + Ellipsis, font).width() <= width;
    };
    QList<qsizetype> ends{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        ends.append(end);
    }
    // Binary search over the character ends: the widths grow with the length.
    qsizetype low = 0;
    qsizetype high = ends.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(ends[middle])) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return withoutTrailingSpace(text.left(ends[low])) + Ellipsis;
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
        layout.setRawFont(Fonts::exactFace(m_font));
        // A layout set in a raw font takes letter spacing from its formats.
        QTextLayout::FormatRange whole;
        whole.start = 0;
        whole.length = int(m_text.size());
        whole.format = Fonts::textFormat(m_font);
        layout.setFormats({whole});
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
                    rest = rest.left(breakAt);
                }
                line = elided(rest, m_font, width);
            }
            line.remove(QChar::LineSeparator);
            result.append(withoutTrailingSpace(line));
        }
    }
    m_cachedWidth = width;
    m_cachedLines = result;
    m_cachedShaped.clear();
    return result;
}

qreal TextBlock::lineHeight() const
{
    return TextLine::height(m_font);
}

qreal TextBlock::height(qreal width) const
{
    const qsizetype count = lines(width).size();
    if (count == 0) {
        return 0;
    }
    return count * lineHeight() + (count - 1) * m_extraLineSpacing;
}

void TextBlock::draw(QPainter *painter, const QPointF &topLeft, qreal width, const QColor &color,
                     Qt::Alignment alignment) const
{
    qreal top = topLeft.y();
    const QStringList shown = lines(width);
    if (m_cachedShaped.size() != shown.size()) {
        m_cachedShaped.clear();
        for (const QString &text : shown) {
            m_cachedShaped.append(TextLine(text, m_font));
        }
    }
    for (const TextLine &line : std::as_const(m_cachedShaped)) {
        line.draw(painter, QRectF(topLeft.x(), top, width, lineHeight()), alignment, color);
        top += lineHeight() + m_extraLineSpacing;
    }
}
