#include "PaintTiming.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>

PaintTiming *PaintTiming::makeIfAsked(const QString &windowName, QObject *parent)
{
    if (!qEnvironmentVariableIsSet("MORVANTIDE_DEBUG_PAINT")) {
        return nullptr;
    }
    return new PaintTiming(windowName, parent);
}

PaintTiming::PaintTiming(const QString &windowName, QObject *parent)
    : QObject(parent), m_windowName(windowName)
{}

void PaintTiming::start()
{
    if (!m_asked.isValid()) {
        // Only while a timing runs does every event of the application pass here.
        QCoreApplication::instance()->installEventFilter(this);
    }
    m_asked.start();
}

bool PaintTiming::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest || !m_asked.isValid() ||
        watched->objectName() != m_windowName) {
        return false;
    }
    QCoreApplication::instance()->removeEventFilter(this);
    // The frame is painted here and now, so that the time counts it.
    watched->event(event);
    std::fprintf(stderr, "morvantide: popup painted %.1f ms after opening\n",
                 double(m_asked.nsecsElapsed()) / 1e6);
    m_asked.invalidate();
    return true;
}
