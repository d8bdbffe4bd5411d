#pragma once

#include "TestDemoService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>

#include <memory>

//! Sets what the demo service's update feed answers, through its control route, as a test in
//! another process would: version, url, notes, omit (a comma-separated list of fields),
//! redirect (with count). Items left out take the service's defaults.
inline bool setUpdateFeed(QNetworkAccessManager &network, const TestDemoService &demo,
                          const QUrlQuery &items)
{
    QNetworkRequest request(demo.url(QStringLiteral("control/update-feed"), items));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    const std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    return finished.wait(10000) &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

//! The address the built application reads its feed from, on the demo service.
inline QUrl updateFeedUrl(const TestDemoService &demo)
{
    return demo.url(QStringLiteral("desktop/linux/update.json"));
}
