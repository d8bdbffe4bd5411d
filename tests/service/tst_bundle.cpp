// Whether a process runs from its installed layout, for executables in throwaway directories
// laid out as an installation would be (or not), and for this test's own build tree.

#include "service/Bundle.h"
#include "service/Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestBundle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layouts_data();
    void layouts();
    void buildTreeIsABundle();
};

void TestBundle::layouts_data()
{
    QTest::addColumn<QString>("resources"); // what is at <prefix>/share/morvantide
    QTest::addColumn<bool>("bundled");

    QTest::newRow("resource directory") << u"directory"_s << true;
    QTest::newRow("resource directory missing") << u"nothing"_s << false;
    QTest::newRow("a file in its place") << u"file"_s << false;
    QTest::newRow("only share/") << u"share only"_s << false;
}

void TestBundle::layouts()
{
    QFETCH(QString, resources);
    QFETCH(bool, bundled);

    QTemporaryDir prefix;
    QVERIFY(QDir(prefix.path()).mkpath(u"bin"_s));
    const QString bin = prefix.filePath(u"bin"_s);
    if (resources == u"directory") {
        QVERIFY(QDir(prefix.path()).mkpath(u"share/morvantide"_s));
    } else if (resources == u"file") {
        QVERIFY(QDir(prefix.path()).mkpath(u"share"_s));
        QFile file(prefix.filePath(u"share/morvantide"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (resources == u"share only") {
        QVERIFY(QDir(prefix.path()).mkpath(u"share"_s));
    }

    const std::optional<QString> directory = Bundle::resourceDirectory(bin);
    const std::optional<QString> identifier = Bundle::identifier(bin);
    QCOMPARE(directory.has_value(), bundled);
    QCOMPARE(identifier.has_value(), bundled);
    if (bundled) {
        QCOMPARE(*directory, QDir(prefix.filePath(u"share/morvantide"_s)).canonicalPath());
        QCOMPARE(*identifier, Config::appId());
    }
}

void TestBundle::buildTreeIsABundle()
{
    // The build tree mirrors the installed layout, so the test binaries run "from the bundle".
    QCOMPARE(Bundle::identifier(), Config::appId());
    QCOMPARE(Bundle::identifier(QCoreApplication::applicationDirPath()), Config::appId());
}

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_bundle.moc"
