#pragma once

#include "views/controls/PlainButton.h"
#include "views/text/TextLine.h"

#include "service/Records.h"

#include <QColor>
#include <QString>
#include <optional>

class BrowserOpener;

//! A company's ticker symbol with its day change; a click opens the company's page on the site
//! (and only that: the story row around it does not take the click).
class TickerTag : public PlainButton
{
    Q_OBJECT

public:
    //! Between the ticker and the change.
    static constexpr qreal Spacing = 5;
    //! The change is set this much smaller than the ticker.
    static constexpr qreal ChangeSizeReduction = 0.5;

    //! size is the ticker's font size in points.
    TickerTag(QString ticker, std::optional<Quote> quote, qreal size, BrowserOpener *opener,
              QWidget *parent = nullptr);

    const QString &ticker() const { return m_ticker; }
    const std::optional<Quote> &quote() const { return m_quote; }
    //! Shows another quote (or none); the tag's size follows. Returns whether what the tag
    //! shows changed.
    bool setQuote(std::optional<Quote> quote);

    //! The day change as shown: the fraction times 100 with an explicit sign, one decimal and a
    //! per-cent sign ("+1.2%", "-0.0%"), exactly as C's "%+.1f%%" prints it in the C locale:
    //! the same in every locale.
    static QString changeText(double changePct);
    //! Up for a change of zero or more, down for a fall or a change that is not a number.
    static const QColor &changeColor(double changePct);
    //! The tooltip: "Open <ticker> on <site host>".
    static QString helpText(const QString &ticker);
    //! The site page of the company: "company/<ticker>", the ticker unchanged as one segment.
    static QStringList pagePath(const QString &ticker);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleName();
    QFont tickerFont() const;
    QFont changeFont() const;
    //! The two texts as set, made once (the change's again when it changes): layouts asked for
    //! the size and at every paint.
    const TextLine &tickerLine() const;
    const TextLine &changeLine() const;

    QString m_ticker;
    std::optional<Quote> m_quote;
    qreal m_size;
    BrowserOpener *m_opener;
    mutable std::optional<TextLine> m_tickerLine;
    mutable std::optional<TextLine> m_changeLine;
};
