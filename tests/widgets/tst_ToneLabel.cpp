#include "BlackOnWhite.h"
#include "common/TestMain.h"
#include "widgets/ToneLabel.h"

#include <QApplication>
#include <QImage>
#include <QScopeGuard>
#include <QTest>

// A label cut short keeps its "…" at the end of its own text, whatever the
// direction of the window around it: a service name in Latin letters in an
// Arabic window reads "my-service-na…", not "…my-service-na".
class TestToneLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cutTextEndsWhereItsOwnDirectionEnds_data();
    void cutTextEndsWhereItsOwnDirectionEnds();
};

void TestToneLabel::initTestCase()
{
    QVERIFY2(!BlackOnWhite::family().isEmpty(), "DejaVu Sans (fonts-dejavu-core) could not be loaded");
}

void TestToneLabel::cutTextEndsWhereItsOwnDirectionEnds_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dotsOnTheRight");
    const QString latin = QString(60, QLatin1Char('w'));
    const QString hebrew = QString(60, QChar(0x05DD)); // final mem, a tall letter
    QTest::newRow("latin in a right-to-left window") << Qt::RightToLeft << latin << true;
    QTest::newRow("latin in a left-to-right window") << Qt::LeftToRight << latin << true;
    QTest::newRow("hebrew in a left-to-right window") << Qt::LeftToRight << hebrew << false;
    QTest::newRow("hebrew in a right-to-left window") << Qt::RightToLeft << hebrew << false;
}

void TestToneLabel::cutTextEndsWhereItsOwnDirectionEnds()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, text);
    QFETCH(bool, dotsOnTheRight);
    // The program's whole window in the language's direction, as it runs.
    QApplication::setLayoutDirection(direction);
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    QWidget frame;
    BlackOnWhite::makeFrame(frame, direction);
    ToneLabel label(BlackOnWhite::font(14), &BlackOnWhite::black, &frame);
    label.setText(text);
    label.setGeometry(0, 0, 160, 24);
    frame.resize(160, 24);
    const QImage image = frame.grab().toImage();
    // How tall the ink is in the first and the last inked column: the dots
    // of "…" are short, a letter is not.
    const auto inkRows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += BlackOnWhite::isInk(image.pixel(x, y)) ? 1 : 0;
        return rows;
    };
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (inkRows(x) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    QVERIFY(first >= 0);
    const int rightEdge = std::max(inkRows(last), inkRows(last - 1));
    const int leftEdge = std::max(inkRows(first), inkRows(first + 1));
    if (dotsOnTheRight)
        QVERIFY2(rightEdge < leftEdge, qPrintable(QStringLiteral("%1 %2").arg(leftEdge).arg(rightEdge)));
    else
        QVERIFY2(leftEdge < rightEdge, qPrintable(QStringLiteral("%1 %2").arg(leftEdge).arg(rightEdge)));
}

ZORLA_TEST(TestToneLabel)
#include "tst_ToneLabel.moc"
