/*
 * Checks the two helpers in OneWindow on plain widgets. raiseIfOpen takes a guarded pointer: it
 * returns true and brings the window forward when the widget still exists, and returns false when
 * it is gone, leaving the caller to create one. showCentred shows a new window so that its frame
 * sits in the middle of the primary screen's available area.
 */
#include "common/TestMain.h"
#include "widgets/OneWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

// One window of a kind: asked again, the open one comes forward (restored
// when minimised) instead of a second; a new one opens in the middle.
class TestOneWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void askedAgainTheOpenOneComesForward_data();
    void askedAgainTheOpenOneComesForward();
    void noWindowLeavesTheCallerToMakeOne();
    void aNewWindowOpensInTheMiddle();
};

// Three starting states for the same window: shown, minimised, and hidden.
void TestOneWindow::askedAgainTheOpenOneComesForward_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("shown") << false << false;
    QTest::newRow("minimised") << true << false;
    QTest::newRow("hidden behind its close button") << false << true;
}

void TestOneWindow::askedAgainTheOpenOneComesForward()
{
    QFETCH(bool, minimised);
    QFETCH(bool, hidden);
    // The window is shown and exposed before it is minimised or hidden, so those calls act on a
    // real platform window.
    QWidget window;
    window.resize(200, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (minimised)
        window.showMinimized();
    if (hidden)
        window.hide();
    QPointer<QWidget> open(&window);

    // Even a hidden or minimised window counts as open; afterwards it must be visible, restored
    // and active.
    QVERIFY(OneWindow::raiseIfOpen(open));
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void TestOneWindow::noWindowLeavesTheCallerToMakeOne()
{
    QPointer<QWidget> gone;
    {
        // The QPointer becomes null when this widget is destroyed at the end of the block, so
        // raiseIfOpen receives a null pointer.
        QWidget closed;
        gone = &closed;
    }
    QVERIFY(!OneWindow::raiseIfOpen(gone));
}

void TestOneWindow::aNewWindowOpensInTheMiddle()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QWidget window;
    window.resize(300, 200);
    OneWindow::showCentred(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The available geometry leaves out areas the desktop reserves, such as panels.
    const QPoint middle = screen->availableGeometry().center();
    // The frame geometry includes the decoration around the window.
    const QPoint centre = window.frameGeometry().center();
    // Within the frame the platform adds once the window is shown.
    QVERIFY2(qAbs(centre.x() - middle.x()) <= 8 && qAbs(centre.y() - middle.y()) <= 8,
             qPrintable(QStringLiteral("window centred at %1,%2, screen's middle %3,%4")
                            .arg(centre.x()).arg(centre.y()).arg(middle.x()).arg(middle.y())));
    // If the window is already active, the wait is skipped.
    QVERIFY(window.isActiveWindow() || QTest::qWaitForWindowActive(&window));
}

ZORLA_TEST(TestOneWindow)
#include "tst_OneWindow.moc"
