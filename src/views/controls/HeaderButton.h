#pragma once

#include "PlainButton.h"

//! The small round buttons of the floating feed's header (fold and close): a dim symbol on a
//! secondary circle. The help text is the tooltip and the accessible name.
class HeaderButton : public PlainButton
{
    Q_OBJECT

public:
    static constexpr qreal Side = 18;
    //! The square a 9-point bold symbol takes.
    static constexpr qreal SymbolSide = 10;

    HeaderButton(const QString &symbol, const QString &help, std::function<void()> action,
                 QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    QString help() const { return m_help; }
    void setHelp(const QString &help);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QString m_help;
};
