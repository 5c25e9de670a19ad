/*
 * Checks that the program's style draws a flat symbol push button with its whole label inside the
 * button at its own size hint, in left-to-right and right-to-left layouts, and never under the
 * down arrow of a button that has a menu. Each data row supplies a label, a layout direction and
 * whether a menu is attached. The test sets the application direction, installs the recording
 * proxy style on the button, and then compares the text that DrawnText::whole reports, and its
 * box, against the button's width and every arrow rectangle recorded while painting.
 */
#include "common/DrawnText.h"
#include "common/TestMain.h"
#include "widgets/AppStyle.h"
#include "widgets/FusionStyle.h"
#include "widgets/SymbolPushButton.h"

#include <QApplication>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleOption>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

namespace {

// The program's style, noting where it draws a menu's arrow.
class ArrowsDrawn : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the FusionStyle passed here, so it is deleted along with this
    // proxy.
    ArrowsDrawn() : QProxyStyle(new FusionStyle) {}
    // This is mutable because drawPrimitive is const. It collects arrow rectangles across every
    // paint and is never cleared, so the checks below cover each arrow drawn.
    mutable QList<QRect> arrows;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Only the down-arrow primitive is recorded. Every element, including this one, is still
        // passed on, so what is drawn stays the same.
        if (element == PE_IndicatorArrowDown)
            arrows.append(option->rect);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

// The program's style draws a push button's symbol and label whole, in
// either direction, clear of the arrow of a button with a menu.
class TestFusionStyle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppStyle::apply(false); }
    void labelIsWholeAndClearOfTheArrow_data();
    void labelIsWholeAndClearOfTheArrow();
};

void TestFusionStyle::labelIsWholeAndClearOfTheArrow_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("withMenu");
    QTest::newRow("English menu") << QStringLiteral("Add") << Qt::LeftToRight << true;
    QTest::newRow("Arabic menu") << QStringLiteral("إضافة") << Qt::RightToLeft << true;
    QTest::newRow("Hebrew menu") << QStringLiteral("הוספה") << Qt::RightToLeft << true;
    QTest::newRow("Arabic button") << QStringLiteral("إلغاء") << Qt::RightToLeft << false;
    QTest::newRow("Hebrew button") << QStringLiteral("ביטול") << Qt::RightToLeft << false;
}

// A settings pane's flat header button at its own size: every letter of its
// label inside it, and none where the menu's arrow is drawn.
void TestFusionStyle::labelIsWholeAndClearOfTheArrow()
{
    QFETCH(QString, label);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, withMenu);
    QGuiApplication::setLayoutDirection(direction);
    // The guard puts the direction back to left-to-right on every exit, including a failed
    // QCOMPARE or QVERIFY, so later rows and tests do not start in right-to-left.
    const auto leftToRight = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    SymbolPushButton button(QStringLiteral("plus"), label);
    button.setFlat(true);
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    // Rows without a menu leave the menu unattached, so no arrow should be drawn and none is
    // checked.
    if (withMenu)
        button.setMenu(&menu);
    ArrowsDrawn style;
    button.setStyle(&style);
    // The button is sized to its own hint, so a hint too narrow for the symbol and label shows up
    // as clipped text.
    button.resize(button.sizeHint());
    QCOMPARE(button.layoutDirection(), direction);

    const auto [drawn, box] = DrawnText::whole(&button);
    // Sorting the characters makes the comparison ignore order, because drawn text may come back
    // in visual order. For example, "Add" and "ddA" both sort to "Add".
    const auto letters = [](QString text) {
        std::sort(text.begin(), text.end());
        return text;
    };
    QCOMPARE(letters(drawn), letters(label));
    QVERIFY2(box.left() >= 0 && box.right() <= button.width(),
             qPrintable(QStringLiteral("%1 to %2 in %3").arg(box.left()).arg(box.right()).arg(button.width())));
    if (!withMenu)
        return;
    // A non-empty list keeps the loop below from passing without having checked any arrow.
    QVERIFY(!style.arrows.isEmpty());
    for (const QRect &arrow : std::as_const(style.arrows)) {
        // For a QRect, right() + 1 is the arrow's exclusive right edge. With an arrow at left 80
        // and width 8, right() is 87 and the edge is 88: a label starting at 88 passes and one
        // starting at 87 fails.
        QVERIFY2(box.right() <= arrow.left() || box.left() >= arrow.right() + 1,
                 qPrintable(QStringLiteral("the label %1 to %2, the arrow %3 to %4")
                                .arg(box.left())
                                .arg(box.right())
                                .arg(arrow.left())
                                .arg(arrow.right() + 1)));
    }
}

ZORLA_TEST(TestFusionStyle)
#include "tst_FusionStyle.moc"
