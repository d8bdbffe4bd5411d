#include "DemoHttpServer.h"

#include <QTcpSocket>

DemoHttpServer::DemoHttpServer(RequestHandler handler, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler))
{}

bool DemoHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    m_handler(DemoRequest::fromServerRequest(request), socket);
    return true;
}

void DemoHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Every request is claimed in handleRequest; this only guards against a parser surprise.
    socket->disconnectFromHost();
}
