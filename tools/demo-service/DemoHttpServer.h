#pragma once

#include "DemoRequest.h"

#include <QAbstractHttpServer>

#include <functional>

//! The HTTP listener: hands every parsed request and its socket on, so answers can be written
//! (or withheld, or cut short) byte by byte.
class DemoHttpServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using RequestHandler = std::function<void(const DemoRequest &, QTcpSocket *)>;

    explicit DemoHttpServer(RequestHandler handler, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    RequestHandler m_handler;
};
