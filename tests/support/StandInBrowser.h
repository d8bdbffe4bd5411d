#pragma once

#include "auth/BrowserOpener.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <QCoroTask>
#include <functional>

class QNetworkAccessManager;

//! A browser for tests where no real one can run: it loads what it is given over real HTTP and
//! walks the demo service's hosted sign-in pages as a user would (follows "Continue as demo
//! user", the redirect and the page's refresh) until it reaches a "morvantide" URL, which it
//! hands to `deliver`, as a desktop hands it to the scheme's handler.
class StandInBrowser : public QObject, public BrowserOpener
{
    Q_OBJECT

public:
    using Deliver = std::function<void(const QUrl &)>;

    explicit StandInBrowser(QNetworkAccessManager *network, QObject *parent = nullptr);

    void setDeliver(Deliver deliver) { m_deliver = std::move(deliver); }
    //! false: the page opens and the user walks away.
    void setWalks(bool walks) { m_walks = walks; }
    //! false: no browser can be started.
    void setAvailable(bool available) { m_available = available; }

    bool open(const QUrl &url) override;

    QList<QUrl> opened() const { return m_opened; }
    //! What went wrong on the last walk, empty when nothing did.
    QString failure() const { return m_failure; }

Q_SIGNALS:
    void arrived(const QUrl &appUrl);
    void failed(const QString &why);

private:
    QCoro::Task<> walk(QUrl url);

    QNetworkAccessManager *m_network;
    Deliver m_deliver;
    bool m_walks = true;
    bool m_available = true;
    QList<QUrl> m_opened;
    QString m_failure;
};
