#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

//! With "MORVANTIDE_DEBUG_PAINT" set (a benchmark aid), prints on standard error how long after
//! a request to open a window its first frame was painted:
//! "morvantide: popup painted <ms> ms after opening". The window is found by its object name
//! when it paints, so a window that the opening itself builds is timed from the request on.
class PaintTiming : public QObject
{
    Q_OBJECT

public:
    //! Null unless the variable is set; else a timing of the window named windowName.
    static PaintTiming *makeIfAsked(const QString &windowName, QObject *parent);

    //! An opening was asked for: the next frame the window paints ends this timing.
    void start();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PaintTiming(const QString &windowName, QObject *parent);

    QString m_windowName;
    QElapsedTimer m_asked;
};
