#pragma once

#include "PlainButton.h"

//! A round symbol button with help text: brand-green when active; when not, the resting fill
//! (secondary) turns elevated under the pointer, a shade darker. The help text is its tooltip
//! and its accessible name.
class IconButton : public PlainButton
{
    Q_OBJECT

public:
    static constexpr qreal Side = 28;
    //! The symbol's square, the size a 12-point semibold symbol takes.
    static constexpr qreal SymbolSide = 13;

    //! The circle's fill: brand when active, else elevated while hovered, else secondary.
    static QColor fillOf(bool active, bool hovered);
    //! The symbol's colour.
    static QColor symbolColorOf(bool active);

    IconButton(const QString &symbol, bool active, const QString &help,
               std::function<void()> action, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    QString help() const { return m_help; }
    void setHelp(const QString &help);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_active;
    QString m_help;
};
