// The rows' pure rules: how long ago, the day change and its colour, the background, the shown
// summary, the logo's placeholder letter and letterbox. No widget is built here.
//
// Runs twice (see CMakeLists.txt): with TZ=Asia/Tokyo, so that a date's day can differ between
// UTC and the local zone, and under a German locale (decimal comma) with TZ=Pacific/Chatham,
// where the same dates fall on the same local days.

#include "views/look/Stamp.h"
#include "views/look/Theme.h"
#include "views/story/Logo.h"
#include "views/story/RowBase.h"
#include "views/story/TickerTag.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>
#include <clocale>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

// Most tests here are pairs: the _data slot fills a table and the slot of the same name runs once
// per row, reading the columns back with QFETCH. Column names and types must match on both sides,
// or the fetch fails at run time. Qt Test runs the slots in declaration order, so the locale check
// reports first.
class TestStamp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localeAskedForIsInEffect();
    void ago_data();
    void ago();
    void dayUsesLocaleAndLocalZone_data();
    void dayUsesLocaleAndLocalZone();
    void change_data();
    void change();
    void background_data();
    void background();
    void shownSummary_data();
    void shownSummary();
    void logoLetter_data();
    void logoLetter();
    void logoGeometry();
    void logoLetterbox_data();
    void logoLetterbox();
};

namespace {

// A fixed moment stands in for the clock, so ages near a limit are exact. One day earlier is 15
// December at 18:30 in Tokyo and 23:15 in Chatham, the same local day in both runs.
const QDateTime Now(QDate(2026, 12, 16), QTime(9, 30), QTimeZone::utc());

} // namespace

// A run that asks for a locale must get it from the C library too: a missing locale falls back
// to "C" silently, and a test of number formats would then pass without testing anything.
void TestStamp::localeAskedForIsInEffect()
{
    // An unset variable reads as an empty string, so an ordinary run skips this test instead of
    // failing it.
    const QString expected = qEnvironmentVariable("MORVANTIDE_EXPECT_LOCALE");
    if (expected.isEmpty()) {
        QSKIP("this run asks for no particular locale");
    }
    // A null locale argument only queries the current name and changes nothing. The names are
    // compared as plain text, so another spelling of the same locale counts as a mismatch.
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    QVERIFY2(QString::fromLatin1(numeric) == expected,
             qPrintable(u"the C library runs in locale \"%1\", not %2: generate it (Debian: "
                        "the locales package, %2 in /etc/locale.gen, then locale-gen)"_s.arg(
                            QString::fromLatin1(numeric), expected)));
    // The C library and Qt keep separate locale settings, so both are checked. The comma is fixed
    // here: a run may only name a locale that writes its decimals with one.
    QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), u","_s);
    QCOMPARE(QLocale().decimalPoint(), u","_s);
}

void TestStamp::ago_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");

    // Milliseconds let a row sit just below a limit, such as 59.9 s, where whole seconds could
    // not.
    auto before = [](qint64 msecs) { return Now.addMSecs(-msecs); };
    QTest::newRow("59.9 s") << before(59'900) << u"now"_s;
    QTest::newRow("60 s") << before(60'000) << u"1m"_s;
    // Units are cut off, not rounded: 119.9 s is 1.998 minutes and still shows 1m.
    QTest::newRow("119.9 s") << before(119'900) << u"1m"_s;
    QTest::newRow("3 599 s") << before(3'599'000) << u"59m"_s;
    QTest::newRow("3 600 s") << before(3'600'000) << u"1h"_s;
    QTest::newRow("86 399 s") << before(86'399'000) << u"23h"_s;
    // From a full day on, the age turns into a date. The expected text is built with the run's own
    // default locale, because month names differ between the two runs.
    const QDateTime dayOld = before(86'400'000);
    QTest::newRow("86 400 s") << dayOld << QLocale().toString(dayOld.toLocalTime(), u"MMM d"_s);
    QTest::newRow("0 s") << Now << u"now"_s;
    // A date ahead of the clock or an invalid one gives "now", never a negative age or an empty
    // text.
    QTest::newRow("in the future") << Now.addSecs(3600) << u"now"_s;
    QTest::newRow("unreadable date") << QDateTime() << u"now"_s;
}

void TestStamp::ago()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    QCOMPARE(Stamp::ago(date, Now), expected);
}

void TestStamp::dayUsesLocaleAndLocalZone_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");

    // 20:00 UTC on the 4th is 05:00 on the 5th in Tokyo.
    const QDateTime evening(QDate(2026, 3, 4), QTime(20, 0), QTimeZone::utc());
    // Chatham is 13:45 ahead of UTC in March, so the same moment is 09:45 on the 5th there and one
    // expected text serves both zones.
    QTest::newRow("English, next day in Tokyo")
        << QLocale(QLocale::English, QLocale::UnitedStates) << evening << u"Mar 5"_s;
    QTest::newRow("no leading zero")
        << QLocale(QLocale::English, QLocale::UnitedStates)
        << QDateTime(QDate(2026, 11, 1), QTime(3, 0), QTimeZone::utc()) << u"Nov 1"_s;
    // The month comes from QLocale rather than a literal, so the row does not depend on how Qt's
    // locale data abbreviates it. The month-then-day order stays the same in French.
    QTest::newRow("French month")
        << QLocale(QLocale::French, QLocale::France) << evening
        << QLocale(QLocale::French, QLocale::France).monthName(3, QLocale::ShortFormat) + u" 5"_s;
}

void TestStamp::dayUsesLocaleAndLocalZone()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    // A default-constructed QLocale copies the current default, which is kept here to be put back.
    const QLocale previous;
    QLocale::setDefault(locale);
    // Three days is past the one-day limit, so the date form is what comes back.
    const QString day = Stamp::ago(date, date.addDays(3));
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave this
    // row's locale set for the later tests.
    QLocale::setDefault(previous);
    QCOMPARE(day, expected);
}

void TestStamp::change_data()
{
    QTest::addColumn<double>("changePct");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    // The input is a fraction: 0.0123 is shown as 1.2 percent. The text has a decimal point under
    // the German locale too, so formatting must not follow the locale's comma.
    QTest::newRow("rise") << 0.0123 << u"+1.2%"_s << Theme::up();
    QTest::newRow("fall") << -0.004 << u"-0.4%"_s << Theme::down();
    QTest::newRow("zero") << 0.0 << u"+0.0%"_s << Theme::up();
    QTest::newRow("tiny rise") << 0.00049 << u"+0.0%"_s << Theme::up();
    // The rounded value keeps the sign of the change.
    QTest::newRow("tiny fall") << -0.00049 << u"-0.0%"_s << Theme::down();
    QTest::newRow("large") << 1.5 << u"+150.0%"_s << Theme::up();
    // C's printf spells "not a number" with the explicit sign the format asks for.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"+nan%"_s
                                  << Theme::down();
    // Negating flips only the sign bit, which printf shows as "-nan". Both forms take the falling
    // colour, since a NaN is not greater than or equal to zero.
    QTest::newRow("negative not a number")
        << -std::numeric_limits<double>::quiet_NaN() << u"-nan%"_s << Theme::down();
}

void TestStamp::change()
{
    QFETCH(double, changePct);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QCOMPARE(TickerTag::changeText(changePct), text);
    QCOMPARE(TickerTag::changeColor(changePct), color);
}

void TestStamp::background_data()
{
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<QColor>("time");

    QTest::newRow("plain") << false << false << QColor(Qt::transparent) << Theme::dim();
    QTest::newRow("fresh") << false << true << Theme::withOpacity(Theme::accent(), 0.7)
                           << Theme::brand();
    // The pointer decides the background even for a fresh row, but the time keeps its fresh
    // colour.
    QTest::newRow("under the pointer") << true << false << Theme::surface() << Theme::dim();
    QTest::newRow("fresh under the pointer") << true << true << Theme::surface() << Theme::brand();
}

void TestStamp::background()
{
    QFETCH(bool, highlighted);
    QFETCH(bool, fresh);
    QFETCH(QColor, expected);
    QFETCH(QColor, time);
    // Compared as 8-bit channels with alpha, so the finer precision QColor holds for an opacity
    // such as 0.7 does not matter.
    QCOMPARE(RowBase::background(highlighted, fresh).rgba(), expected.rgba());
    QCOMPARE(RowBase::timeColor(fresh), time);
}

void TestStamp::shownSummary_data()
{
    QTest::addColumn<std::optional<QString>>("summary");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
    // Empty and blank-only texts become an absent value, not an empty string, so a caller has one
    // case to test.
    QTest::newRow("empty") << std::optional<QString>(u""_s) << std::optional<QString>();
    QTest::newRow("blanks and line breaks")
        << std::optional<QString>(u"  \n\t \r\n "_s) << std::optional<QString>();
    // Only the ends are trimmed; the line break inside the text stays.
    QTest::newRow("trimmed at both ends")
        << std::optional<QString>(u"\n  Shares rose.\nMore later.  \n"_s)
        << std::optional<QString>(u"Shares rose.\nMore later."_s);
}

void TestStamp::shownSummary()
{
    QFETCH(std::optional<QString>, summary);
    QFETCH(std::optional<QString>, expected);
    FeedItem item;
    item.summary = summary;
    QCOMPARE(RowBase::shownSummary(item), expected);
}

void TestStamp::logoLetter_data()
{
    QTest::addColumn<std::optional<FeedCompany>>("company");
    QTest::addColumn<QString>("expected");

    // The company name is "Seven" in every row, so the rows without a ticker also show that the
    // letter does not fall back to the name.
    auto company = [](std::optional<QString> ticker) {
        return std::optional<FeedCompany>(FeedCompany{7, ticker, u"Seven"_s, std::nullopt});
    };
    QTest::newRow("upper case") << company(u"ACME"_s) << u"A"_s;
    QTest::newRow("lower case kept") << company(u"brk.b"_s) << u"b"_s;
    QTest::newRow("digit") << company(u"9984"_s) << u"9"_s;
    // The letter is a whole user-perceived character: E and its accent are two UTF-16 units, and
    // taking just the first would lose the accent.
    QTest::newRow("combining mark stays whole") << company(u"E\u0301X"_s) << u"E\u0301"_s;
    QTest::newRow("no ticker") << company(std::nullopt) << QString();
    QTest::newRow("empty ticker") << company(u""_s) << QString();
    QTest::newRow("no company") << std::optional<FeedCompany>() << QString();
}

void TestStamp::logoLetter()
{
    QFETCH(std::optional<FeedCompany>, company);
    QFETCH(QString, expected);
    QCOMPARE(Logo::letter(company), expected);
}

void TestStamp::logoGeometry()
{
    // Both values scale with the side: 36 × 0.24 = 8.64 and 36 × 0.4 = 14.4.
    QCOMPARE(Logo::cornerRadius(36), 8.64);
    QCOMPARE(Logo::letterSize(36), 14.4);
}

void TestStamp::logoLetterbox_data()
{
    QTest::addColumn<QSizeF>("image");
    QTest::addColumn<QRectF>("expected");

    QTest::newRow("square") << QSizeF(64, 64) << QRectF(0, 0, 36, 36);
    // The smaller of the two scales applies: 36/128 gives 36 by 18, and the 18 left over is split
    // into 9 above and 9 below.
    QTest::newRow("wide") << QSizeF(128, 64) << QRectF(0, 9, 36, 18);
    QTest::newRow("tall") << QSizeF(32, 64) << QRectF(9, 0, 18, 36);
    QTest::newRow("small, scaled up") << QSizeF(8, 4) << QRectF(0, 9, 36, 18);
    // An image without a size gives a null rectangle, as no scale can be worked out from zero.
    QTest::newRow("empty") << QSizeF(0, 0) << QRectF();
}

void TestStamp::logoLetterbox()
{
    QFETCH(QSizeF, image);
    QFETCH(QRectF, expected);
    QCOMPARE(Logo::imageRect(image, QRectF(0, 0, 36, 36)), expected);
}

// The values compared need no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestStamp)
#include "tst_stamp.moc"
