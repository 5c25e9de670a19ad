/*
 * Tests for small popover widgets and for the symbol icons they draw. The symbol tests render
 * every known symbol, tinted through SymbolIcon or untinted through the local helper, and count
 * pixels to check that each draws a black shape and that outline symbols stay sparse. The widget
 * tests build a button, chip, reorder handle or list, show it where focus or painting matters, and
 * drive it with QTest clicks, keys and focus changes. They then compare grabbed images, or
 * counters that their lambdas capture by reference. Each test builds its own widgets, so no state
 * passes between tests.
 */
#include "common/TestMain.h"
#include "platform/SymbolNames.h"
#include "popover/ActionButton.h"
#include "popover/PopoverViewState.h"
#include "popover/logs/LogStatsRows.h"
#include "popover/logs/LogsView.h"
#include "popover/timeline/TimelineView.h"
#include "state/DazivState.h"
#include "widgets/FocusRingListView.h"
#include "widgets/PageHeader.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/ReorderHandle.h"
#include "widgets/SymbolIcon.h"
#include "widgets/TagChip.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPainter>
#include <QStringListModel>
#include <QSvgRenderer>
#include <QTest>

namespace {

// A symbol's file drawn as it is, untinted, 24 px square.
QImage untinted(const QString &symbol)
{
    // QSvgRenderer draws the file's own colours with no tint, which is what symbolsAreBlackShapes
    // needs to inspect.
    QSvgRenderer renderer(SymbolNames::resourcePath(symbol));
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill leaves alpha 0 wherever the SVG draws nothing, so those pixels add
    // nothing to the coverage sum.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, 24, 24));
    return image;
}

} // namespace

class TestSmallViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everySymbolDraws();
    void symbolsAreBlackShapes();
    void outlineSymbolsStayOutlines();
    void actionButton();
    void listsShowTheKeyboardFocus();
    void focusRingClearsTheLabel_data();
    void focusRingClearsTheLabel();
    void tagChipShowsItsTextAsGiven();
    void reorderHandle_data();
    void reorderHandle();
    void disabledParentDisablesBoth();
};

// Each symbol is tinted red at 24 px and its pixels with alpha above 128 are counted. More than 20
// and fewer than 556 (576 minus 20) must be coloured, so both a blank square and a fully filled
// one fail.
void TestSmallViews::everySymbolDraws()
{
    for (const QString &name : SymbolNames::knownSymbols()) {
        const QImage image = SymbolIcon::pixmap(name, 24, Qt::red, 1.0).toImage();
        QVERIFY2(!image.isNull(), qPrintable(name));
        // Some pixels take the colour, some stay clear: the SVG drew a shape.
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                coloured += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY2(coloured > 20 && coloured < 24 * 24 - 20, qPrintable(name));
    }
    // An unknown name must give a null pixmap, not some fallback drawing.
    QVERIFY(SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red, 1.0).isNull());
}

// The tint keeps only a symbol's shape: detail drawn in another colour (white
// lines over a disc) would come out as one blob of the tint.
void TestSmallViews::symbolsAreBlackShapes()
{
    for (const QString &name : SymbolNames::knownSymbols()) {
        const QImage image = untinted(name);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // The three channels must sum to zero, so only black at any alpha passes; the
                // transparent background also reads as zero there.
                QVERIFY2(qRed(pixel) + qGreen(pixel) + qBlue(pixel) == 0,
                         qPrintable(QStringLiteral("%1 has colour at %2,%3").arg(name).arg(x).arg(y)));
            }
        }
    }
}

// Symbols without "fill" in their name belong to the outline set: drawn with
// thin strokes, they cover well under half of their box (a solid gear among
// them covers nearly half).
void TestSmallViews::outlineSymbolsStayOutlines()
{
    for (const QString &name : SymbolNames::knownSymbols()) {
        // Any name containing "fill" anywhere is skipped, not just a suffix.
        if (name.contains(QLatin1String("fill")))
            continue;
        const QImage image = untinted(name);
        // Alpha is summed as a fraction, so a half-transparent edge pixel adds 0.5. Dividing by
        // 576 gives the covered share: 200 opaque pixels give about 0.35, which is under the 0.42
        // bound.
        qreal covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += qAlpha(image.pixel(x, y)) / 255.0;
        QVERIFY2(covered / (24 * 24) < 0.42, qPrintable(QStringLiteral("%1 covers %2").arg(name).arg(covered / (24 * 24))));
    }
}

// A list reached by Tab shows a ring along its edge and marks its current
// row; without the focus it shows neither. The pages' lists are such lists.
void TestSmallViews::listsShowTheKeyboardFocus()
{
    QWidget window;
    // The button exists only to take the focus away from the list before and after the list is
    // focused.
    auto *other = new QPushButton(QStringLiteral("other"), &window);
    auto *list = new FocusRingListView(&window);
    QStringListModel model({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    list->setModel(&model);
    list->setSelectionMode(QAbstractItemView::NoSelection); // a chosen row is filled in the accent
    // The list sits below the button; its 120 px height leaves room for the 10-row margins that
    // edge skips.
    list->setGeometry(0, 40, 200, 120);
    window.resize(200, 160);
    window.show();
    window.activateWindow();
    // Focus only takes effect in an active window, so setFocus before this wait might leave
    // hasFocus false.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    const QColor accent = SystemColors::accent(list->palette());
    // A pixel counts as accent when its red, green and blue differences from the accent add up to
    // under 90.
    const auto near = [&](const QImage &image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 90;
    };
    // Counts the rows, 10 in from top and bottom, whose two leftmost viewport columns hold an
    // accent pixel; a ring along the left edge fills most of them.
    const auto edge = [&](const QImage &image) {
        int count = 0;
        for (int y = 10; y < image.height() - 10; ++y)
            count += near(image, 0, y) || near(image, 1, y) ? 1 : 0;
        return count;
    };
    QImage image = list->viewport()->grab().toImage();
    // With the button focused, no row of the edge may be accent-coloured.
    QCOMPARE(edge(image), 0);
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1); // the focus made the first row current
    image = list->viewport()->grab().toImage();
    // The ring must cover more than half the viewport's height down its left side.
    QVERIFY(edge(image) > image.height() / 2);
    const QRect row = list->visualRect(list->currentIndex());
    // The probe at x 4 sits inside the ring, on the current row (row 1) and then on row 0; only
    // the current row may read as accent.
    QVERIFY(near(image, 4, row.center().y()));
    const QRect first = list->visualRect(model.index(0));
    QVERIFY(!near(image, 4, first.center().y()));
    other->setFocus();
    QVERIFY(!list->hasFocus());
    image = list->viewport()->grab().toImage();
    // Losing the focus must remove the ring again.
    QCOMPARE(edge(image), 0);

    // Both views are built over fresh state with empty third arguments, only to check that their
    // lists are the ring-drawing kind: LogsView through list(), TimelineView by the child's object
    // name.
    DazivState state;
    PopoverViewState view;
    LogsView logs(state, view, {});
    TimelineView timeline(state, view, {});
    QVERIFY(qobject_cast<FocusRingListView *>(logs.list()));
    QVERIFY(timeline.findChild<FocusRingListView *>(QStringLiteral("timeline-list")));
}

void TestSmallViews::focusRingClearsTheLabel_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("page back button") << "back";
    QTest::newRow("subsystem mute button") << "mute";
}

// The ring of a focused button runs around its label: no pixel of the
// label's text or symbol changes when the focus comes.
void TestSmallViews::focusRingClearsTheLabel()
{
    QFETCH(QString, button);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QPushButton(QStringLiteral("other"), &window);
    layout->addWidget(other);
    PillButton *pill = nullptr;
    // Either case yields a PillButton inside a real parent, so the focus ring is drawn as it is in
    // the app.
    if (button == QLatin1String("back")) {
        auto *header = new PageHeader(QStringLiteral("Logs"), {}, &window);
        layout->addWidget(header);
        pill = header->backButton();
    } else {
        auto *row = new SubsystemRow(&window);
        row->setFigures(QStringLiteral("com.example.network"), 12, 0.5, false);
        layout->addWidget(row);
        pill = row->muteButton();
    }
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // The unfocused reference is grabbed while the other button holds the focus.
    const QImage plain = pill->grab().toImage();
    // The ring is drawn once the keyboard has moved the focus in the window.
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    pill->setFocus(Qt::TabFocusReason);
    QVERIFY(pill->hasFocus());
    const QImage focused = pill->grab().toImage();
    QCOMPARE(focused.size(), plain.size());
    // The top-left pixel is taken as background; every pixel that differs from it counts as label
    // ink. The ring may therefore only change pixels that were background.
    const QRgb background = plain.pixel(0, 0);
    int changed = 0;
    int ink = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) == background)
                continue;
            ++ink;
            changed += focused.pixel(x, y) != plain.pixel(x, y) ? 1 : 0;
        }
    }
    // Requiring more than 10 ink pixels stops a blank label from passing the no-change check
    // vacuously.
    QVERIFY(ink > 10);
    QVERIFY2(changed == 0, qPrintable(QStringLiteral("%1 of %2 label pixels changed").arg(changed).arg(ink)));
    QVERIFY(focused != plain); // and the ring shows
}

void TestSmallViews::actionButton()
{
    int runs = 0;
    // The second string serves as both tooltip and accessible name. The lambda counts activations
    // so that the click below can be checked.
    ActionButton button(QStringLiteral("play.fill"), QStringLiteral("Start web"), Palette::green(), [&runs] { ++runs; });
    QCOMPARE(button.size(), QSize(28, 28));
    QCOMPARE(button.toolTip(), QStringLiteral("Start web"));
    QCOMPARE(button.accessibleName(), QStringLiteral("Start web"));
    // QTest clicks the button's centre, which must run the callback exactly once.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(runs, 1);
    // An empty name and an empty callback still give a 28 px button that paints, with no tooltip.
    ActionButton unnamed(QStringLiteral("stop.fill"), QString(), Palette::red(), {});
    QVERIFY(unnamed.toolTip().isEmpty());
    QCOMPARE(unnamed.size(), QSize(28, 28));
    QVERIFY(!unnamed.grab().isNull());
}

void TestSmallViews::tagChipShowsItsTextAsGiven()
{
    TagChip chip(QStringLiteral("settings.title"), Palette::teal());
    QCOMPARE(chip.text(), QStringLiteral("settings.title")); // never looked up
    const QSize small = chip.sizeHint();
    chip.setText(QStringLiteral("settings.title and more"));
    // Longer text must widen the size hint but leave its height alone, so chips of any length line
    // up in a row.
    QVERIFY(chip.sizeHint().width() > small.width());
    QCOMPARE(chip.sizeHint().height(), small.height());
}

void TestSmallViews::reorderHandle_data()
{
    QTest::addColumn<bool>("canUp");
    QTest::addColumn<bool>("canDown");
    // The four rows cover every combination of the two flags, as for the first, middle, last and
    // only row of a list.
    QTest::newRow("first row") << false << true;
    QTest::newRow("middle row") << true << true;
    QTest::newRow("last row") << true << false;
    QTest::newRow("only row") << false << false;
}

void TestSmallViews::reorderHandle()
{
    QFETCH(bool, canUp);
    QFETCH(bool, canDown);
    int ups = 0;
    int downs = 0;
    // Each callback counts its own button's clicks, so the tally shows which clicks got through.
    ReorderHandle handle(canUp, canDown, [&ups] { ++ups; }, [&downs] { ++downs; });
    handle.show();
    QCOMPARE(handle.upButton()->isEnabled(), canUp);
    QCOMPARE(handle.downButton()->isEnabled(), canDown);
    QCOMPARE(handle.upButton()->size(), QSize(18, 16));
    QCOMPARE(handle.upButton()->toolTip(), QStringLiteral("Move Up"));
    QCOMPARE(handle.downButton()->accessibleName(), QStringLiteral("Move Down"));
    QTest::mouseClick(handle.upButton(), Qt::LeftButton);
    QTest::mouseClick(handle.downButton(), Qt::LeftButton);
    // A click on a disabled button must not reach its callback, so each count is 1 only when its
    // flag was true.
    QCOMPARE(ups, canUp ? 1 : 0);
    QCOMPARE(downs, canDown ? 1 : 0);
}

void TestSmallViews::disabledParentDisablesBoth()
{
    QWidget parent;
    int moves = 0;
    // Both callbacks share one counter, and the parent owns the handle and deletes it.
    auto *handle = new ReorderHandle(true, true, [&moves] { ++moves; }, [&moves] { ++moves; }, &parent);
    // Disabling the parent disables its children in Qt, even though the handle was built with both
    // moves allowed.
    parent.setEnabled(false);
    QVERIFY(!handle->upButton()->isEnabled());
    QVERIFY(!handle->downButton()->isEnabled());
    // A click on the button while the parent is disabled must not move anything.
    QTest::mouseClick(handle->upButton(), Qt::LeftButton);
    QCOMPARE(moves, 0);
}

ZORLA_TEST(TestSmallViews)
#include "tst_SmallViews.moc"
