#include "common/TestMain.h"
#include "widgets/FlowLayout.h"

#include <QTest>
#include <QWidget>

// A row of fixed-size boxes in a flow of a given width: where each lands.
// Two leading boxes of 100 and a trailing one of 80, 10 apart.
class TestFlowLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void places_data();
    void places();
};

namespace {

QWidget *box(int width, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(width, 20);
    return widget;
}

} // namespace

void TestFlowLayout::places_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QList<QRect>>("expected");
    // Room for all: the trailing box at the line's end.
    QTest::newRow("one line") << 400 << Qt::LeftToRight
                              << QList<QRect>{{0, 0, 100, 20}, {110, 0, 100, 20}, {320, 0, 80, 20}};
    QTest::newRow("one line, right to left") << 400 << Qt::RightToLeft
                                             << QList<QRect>{{300, 0, 100, 20}, {190, 0, 100, 20}, {0, 0, 80, 20}};
    // No room for the third: it wraps, still at the end of its own line.
    QTest::newRow("wrapped") << 250 << Qt::LeftToRight
                             << QList<QRect>{{0, 0, 100, 20}, {110, 0, 100, 20}, {170, 30, 80, 20}};
    // One box a line where only one fits.
    QTest::newRow("narrow") << 105 << Qt::LeftToRight
                            << QList<QRect>{{0, 0, 100, 20}, {0, 30, 100, 20}, {25, 60, 80, 20}};
}

void TestFlowLayout::places()
{
    QFETCH(int, width);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QList<QRect>, expected);
    QWidget holder;
    holder.setLayoutDirection(direction);
    auto *flow = new FlowLayout(10, &holder);
    flow->addWidget(box(100, &holder));
    flow->addWidget(box(100, &holder));
    QWidget *last = box(80, &holder);
    flow->addTrailingWidget(last);
    const int height = flow->heightForWidth(width);
    flow->setGeometry(QRect(0, 0, width, height));
    QList<QRect> placed;
    for (int i = 0; i < flow->count(); ++i)
        placed.append(flow->itemAt(i)->geometry());
    QCOMPARE(placed, expected);
    QCOMPARE(height, expected.constLast().bottom() + 1);
}

ZORLA_TEST(TestFlowLayout)
#include "tst_FlowLayout.moc"
