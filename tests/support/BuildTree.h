#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

//! The build tree the test runs from (its binaries: bin/morvantide, the demo service), as the
//! test's registration passes it.
inline QString buildDir()
{
    return qEnvironmentVariable("MORVANTIDE_TEST_BINARY_DIR");
}

//! A loopback port nothing listens on right now.
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    return probe.serverPort();
}
