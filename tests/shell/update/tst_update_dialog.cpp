#include "UpdateFeedControl.h"

#include "StandInBrowser.h"
#include "TestDemoService.h"
#include "shell/update/UpdateController.h"
#include "shell/update/UpdateDialog.h"
#include "views/controls/CapsuleButton.h"
#include "views/look/Fonts.h"

#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

//! Writes what the dialog shows on screen, at the device-pixel ratio of its screen, to
//! <build>/renders/<name>.png. (A local helper: the shared render helper is being changed.)
QString render(QWidget *widget, const QString &name)
{
    const QPixmap picture = widget->grab();
    const QByteArray root = qgetenv("MORVANTIDE_TEST_BINARY_DIR");
    QDir dir(root.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(root));
    dir.mkpath(QStringLiteral("renders"));
    const QString path = dir.filePath(QStringLiteral("renders/%1.png").arg(name));
    return picture.save(path) ? path : QString();
}

//! Every visible line of text gets all the height its wrapped lines need, and every visible
//! part lies inside the window.
bool nothingCut(const QWidget *dialog)
{
    for (const QWidget *child : dialog->findChildren<QWidget *>()) {
        if (!child->isVisible()) {
            continue;
        }
        if (!dialog->rect().contains(child->geometry())) {
            qWarning() << child << child->geometry() << "lies outside" << dialog->rect();
            return false;
        }
        if (const auto *label = qobject_cast<const QLabel *>(child);
            label && label->height() < label->heightForWidth(label->width())) {
            qWarning() << label->text() << "is cut:" << label->height() << "of"
                       << label->heightForWidth(label->width());
            return false;
        }
    }
    return true;
}

} // namespace

//! The update dialog as the application drives it: the updater controller over the checker,
//! reading the demo service's feed over loopback HTTP, answering late. The browser is the
//! tests' stand-in (no real browser can run here); it records what it was asked to open.
class UpdateDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void showsEachOutcome_data();
    void showsEachOutcome();
    void downloadOpensTheReleaseInTheBrowser();
    void browserThatCannotStartLeavesTheAddress();
    void askingAgainWhileCheckingAsksOnce();
    void closedWhileCheckingStaysClosed();
    void endsWhileChecking();

private:
    //! The controller as the application builds it, on the demo feed.
    std::unique_ptr<UpdateController> controller(const QString &currentVersion)
    {
        return std::make_unique<UpdateController>(
            UpdateChecker(m_network.get(), updateFeedUrl(*m_demo), currentVersion),
            m_browser.get());
    }
    //! Makes the demo feed offer version as the newest release.
    [[nodiscard]] bool feedOffers(const QString &version)
    {
        return setUpdateFeed(*m_network, *m_demo,
                             QUrlQuery({{QStringLiteral("version"), version}}));
    }
    //! Runs one check to its end: the dialog shows the outcome once the late answer is in.
    [[nodiscard]] static bool checkToTheEnd(UpdateController *updater)
    {
        QSignalSpy finished(updater, &UpdateController::checkFinished);
        updater->checkForUpdates();
        return finished.wait(10000);
    }
    //! Feed answers take this long, as a real server's may.
    static constexpr int Latency = 400;

    std::unique_ptr<TestDemoService> m_demo;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<StandInBrowser> m_browser;
};

void UpdateDialogTest::initTestCase()
{
    Fonts::registerFonts();
}

void UpdateDialogTest::init()
{
    m_demo = std::make_unique<TestDemoService>();
    m_network = std::make_unique<QNetworkAccessManager>();
    m_browser = std::make_unique<StandInBrowser>(m_network.get());
    // The download page opens and the user reads it there.
    m_browser->setWalks(false);
    m_demo->service().forceDelay(Latency, DemoFault::UntilCleared, QStringLiteral("desktop/"));
}

void UpdateDialogTest::cleanup()
{
    m_demo->service().clearFaults();
    m_browser.reset();
    m_network.reset();
    m_demo.reset();
}

void UpdateDialogTest::showsEachOutcome_data()
{
    QTest::addColumn<QString>("feed");
    QTest::addColumn<int>("status"); // a status the feed is forced to answer with, 0 for none
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("close");

    QTest::newRow("up-to-date") << QStringLiteral("version=1.4.2") << 0 << QStringLiteral("1.4.2")
                                << QStringLiteral("You're up to date.")
                                << QStringLiteral("Morvantide 1.4.2 is the latest version.")
                                << QString() << false << QStringLiteral("OK");
    QTest::newRow("development-build")
        << QStringLiteral("version=1.4.2") << 0 << QStringLiteral("dev")
        << QStringLiteral("You're up to date.")
        << QStringLiteral("This is a development build (dev), so it isn't compared with "
                          "releases. The latest release is 1.4.2.")
        << QString() << false << QStringLiteral("OK");
    QTest::newRow("newer-version")
        << QStringLiteral("version=1.5.0&notes=The floating feed remembers its place on "
                          "every screen, and alerts name the company first.")
        << 0 << QStringLiteral("1.4.2") << QStringLiteral("Morvantide 1.5.0 is available.")
        << QStringLiteral("You have version 1.4.2.")
        << QStringLiteral("The floating feed remembers its place on every screen, and alerts "
                          "name the company first.")
        << true << QStringLiteral("Later");
    QTest::newRow("could-not-check")
        << QString() << 503 << QStringLiteral("1.4.2")
        << QStringLiteral("Couldn't check for updates.")
        << QStringLiteral("The update server answered with an error (503). Try again later.")
        << QString() << false << QStringLiteral("OK");
    QTest::newRow("could-not-check-unreadable")
        << QStringLiteral("url=ftp://files.morvantide.test/m.tar") << 0 << QStringLiteral("1.4.2")
        << QStringLiteral("Couldn't check for updates.")
        << QStringLiteral("The update information couldn't be read. Try again later.") << QString()
        << false << QStringLiteral("OK");
}

void UpdateDialogTest::showsEachOutcome()
{
    QFETCH(QString, feed);
    QFETCH(int, status);
    QFETCH(QString, current);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, notes);
    QFETCH(bool, download);
    QFETCH(QString, close);

    QVERIFY(setUpdateFeed(*m_network, *m_demo, QUrlQuery(feed)));
    if (status != 0) {
        m_demo->service().forceStatus(status, 1, QStringLiteral("desktop/"));
    }
    auto updater = controller(current);
    QSignalSpy finished(updater.get(), &UpdateController::checkFinished);
    updater->checkForUpdates();

    // At once, while the feed has not answered: the dialog says it is checking.
    UpdateDialog *dialog = updater->dialog();
    QVERIFY(dialog->isVisible());
    QVERIFY(updater->checking());
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Checking for updates…"));
    QVERIFY(!dialog->textLabel()->isVisible());
    QVERIFY(!dialog->downloadButton()->isVisible());
    QCOMPARE(dialog->closeButton()->text(), QStringLiteral("Cancel"));
    if (QByteArray(QTest::currentDataTag()) == "up-to-date") {
        QVERIFY(!render(dialog, QStringLiteral("update-dialog-checking")).isEmpty());
    }

    QVERIFY(finished.wait(10000));
    QVERIFY(!updater->checking());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->titleLabel()->text(), title);
    QCOMPARE(dialog->textLabel()->text(), text);
    QCOMPARE(dialog->textLabel()->isVisible(), true);
    QCOMPARE(dialog->notesLabel()->isVisible(), !notes.isEmpty());
    if (!notes.isEmpty()) {
        QCOMPARE(dialog->notesLabel()->text(), notes);
    }
    QCOMPARE(dialog->downloadButton()->isVisible(), download);
    QCOMPARE(dialog->closeButton()->text(), close);
    // Nothing of the text is cut: the window holds every line of it.
    QVERIFY(nothingCut(dialog));
    QVERIFY(!render(dialog,
                    QStringLiteral("update-dialog-") + QString::fromLatin1(QTest::currentDataTag()))
                 .isEmpty());

    // The close button ends the dialog without opening anything.
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(m_browser->opened(), QList<QUrl>());
}

void UpdateDialogTest::downloadOpensTheReleaseInTheBrowser()
{
    QVERIFY(feedOffers(QStringLiteral("2.0")));
    auto updater = controller(QStringLiteral("1.0"));
    QVERIFY(checkToTheEnd(updater.get()));

    UpdateDialog *dialog = updater->dialog();
    QVERIFY(dialog->downloadButton()->isVisible());
    QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
    QCOMPARE(m_browser->opened(), QList<QUrl>{m_demo->url(QStringLiteral("download/linux"))});
    QVERIFY(!dialog->isVisible());

    // The next check starts afresh, and a result without a download offers none.
    QVERIFY(feedOffers(QStringLiteral("1.0")));
    QSignalSpy finished(updater.get(), &UpdateController::checkFinished);
    updater->checkForUpdates();
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Checking for updates…"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("You're up to date."));
    QVERIFY(!dialog->downloadButton()->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(m_browser->opened().size(), 1);
}

void UpdateDialogTest::browserThatCannotStartLeavesTheAddress()
{
    m_browser->setAvailable(false);
    QVERIFY(feedOffers(QStringLiteral("2.0")));
    auto updater = controller(QStringLiteral("1.0"));
    QVERIFY(checkToTheEnd(updater.get()));

    UpdateDialog *dialog = updater->dialog();
    QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->notesLabel()->text(),
             QStringLiteral("Your browser couldn't be opened. The download is at ") +
                 m_demo->url(QStringLiteral("download/linux")).toString() + u'.');
    QVERIFY(nothingCut(dialog));
}

void UpdateDialogTest::askingAgainWhileCheckingAsksOnce()
{
    auto updater = controller(QStringLiteral("1.0"));
    QSignalSpy finished(updater.get(), &UpdateController::checkFinished);
    updater->checkForUpdates();
    updater->checkForUpdates();
    QVERIFY(finished.wait(10000));
    QTest::qWait(Latency + 200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_demo->service().requests().size(), 1);
}

void UpdateDialogTest::closedWhileCheckingStaysClosed()
{
    QVERIFY(feedOffers(QStringLiteral("2.0")));
    auto updater = controller(QStringLiteral("1.0"));
    QSignalSpy finished(updater.get(), &UpdateController::checkFinished);
    updater->checkForUpdates();
    QTest::mouseClick(updater->dialog()->closeButton(), Qt::LeftButton); // "Cancel"
    QVERIFY(!updater->dialog()->isVisible());

    QVERIFY(finished.wait(10000));
    QVERIFY(!updater->dialog()->isVisible());
    QCOMPARE(m_browser->opened(), QList<QUrl>());
}

void UpdateDialogTest::endsWhileChecking()
{
    // The application ends (or a test host drops the controller) while the feed is slow.
    auto updater = controller(QStringLiteral("1.0"));
    updater->checkForUpdates();
    updater.reset();
    QTest::qWait(Latency + 300);
    QCOMPARE(m_demo->service().requests().size(), 1);
}

QTEST_MAIN(UpdateDialogTest)
#include "tst_update_dialog.moc"
