/*
 * Follows a sign-in through its pages over HTTP without showing them. open() notes the URL and
 * starts walk(), a coroutine that loads a page, picks the next address from a redirect, a link or
 * a refresh, and repeats. The walk ends with arrived() and the deliver callback at a "morvantide"
 * URL, or with failed() and the reason kept in m_failure.
 */
#include "StandInBrowser.h"

#include "service/HttpAnswer.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <memory>

namespace {

struct Page
{
    int status = 0;
    QUrl location;
    QString html;
};

QString unescapeHtml(QString text)
{
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // The ampersand comes last, so that "&amp;lt;" ends as the text "&lt;" and not as "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

StandInBrowser::StandInBrowser(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network)
{}

bool StandInBrowser::open(const QUrl &url)
{
    if (!m_available) {
        return false;
    }
    m_opened.append(url);
    m_failure.clear();
    if (m_walks) {
        QCoro::connect(walk(url), this, [] {});
    }
    // True says only that the browser opened; a walk that goes wrong later shows in failed() and
    // failure().
    return true;
}

// The URL is taken by value because the coroutine runs on after open() has returned.
QCoro::Task<> StandInBrowser::walk(QUrl url)
{
    const auto fail = [this](const QString &why) {
        m_failure = why;
        Q_EMIT failed(why);
    };
    const auto load = [this](QUrl address) -> QCoro::Task<Page> {
        QNetworkRequest request(address);
        // Redirects are followed here, one by one, as the pages are read.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        const ReplyPtr reply(m_network->get(request));
        co_await reply.get();
        Page page;
        // Without an HTTP answer the attribute is missing and the status is 0, which the walk
        // reports as a failure.
        page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A relative Location is resolved against the address just loaded.
        page.location =
            address.resolved(QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode));
        page.html = QString::fromUtf8(reply->readAll());
        co_return page;
    };

    // Redirects count as steps too, and so does arriving: at most nine loads can come before the
    // "morvantide" URL. The limit ends a walk whose pages lead in circles.
    for (int step = 0; step < 10; ++step) {
        // Checked before loading, since this address is meant for the application and not for the
        // network.
        if (url.scheme() == u"morvantide") {
            Q_EMIT arrived(url);
            if (m_deliver) {
                m_deliver(url);
            }
            co_return;
        }
        const Page page = co_await load(url);
        if (page.status >= 300 && page.status < 400) {
            url = page.location;
            continue;
        }
        if (page.status != 200) {
            fail(QStringLiteral("%1 answered %2: %3")
                     .arg(url.toString())
                     .arg(page.status)
                     .arg(page.html));
            co_return;
        }
        // The sign-in page: the user presses "Continue as demo user".
        static const QRegularExpression continueLink(
            QStringLiteral("<a id=\"continue\" href=\"([^\"]+)\""));
        // The return page: the browser follows its refresh.
        static const QRegularExpression refresh(
            QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=([^\"]+)\""));
        if (const auto match = continueLink.match(page.html); match.hasMatch()) {
            // The attribute is HTML-escaped, so "next?a=1&amp;b=2" must become "next?a=1&b=2"
            // before it is resolved against the current page.
            url = url.resolved(QUrl(unescapeHtml(match.captured(1)), QUrl::StrictMode));
        } else if (const auto match = refresh.match(page.html); match.hasMatch()) {
            url = url.resolved(QUrl(unescapeHtml(match.captured(1)), QUrl::StrictMode));
        } else {
            fail(QStringLiteral("nothing to follow on ") + url.toString());
            co_return;
        }
    }
    fail(QStringLiteral("too many pages"));
}
