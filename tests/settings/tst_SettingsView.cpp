/*
 * Drives the settings window's view as a user or a screen reader would, then reads back the
 * selected tab, the current pane, the focus, the geometry and the accessibility interfaces. Every
 * test function and every data row gets a new SettingsFixture from init(), and cleanup() destroys
 * it, so settings such as the language and reduceMotion never carry over. Changing the tab or the
 * language builds new panes, and a language change also builds a new sidebar. The tests therefore
 * keep the old objects in QPointer and check that they are replaced, and for the pane, that it is
 * deleted once deferred deletes are flushed.
 */
#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "settings/SettingsPane.h"
#include "settings/SettingsPanes.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "settings/SidebarButton.h"
#include "widgets/Divider.h"
#include "widgets/InertControl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QEnterEvent>
#include <QScrollArea>
#include <QTest>

// The sidebar and the tab switch of the settings window.
class TestSettingsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt calls init before each test function and each of its data rows, so every row starts from
    // a new fixture.
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup() { m_f.reset(); }
    void tenRowsWithOneDividerBeforeReportBug();
    void choosingARowShowsAFreshPane_data();
    void choosingARowShowsAFreshPane();
    void arrowKeysWalkTheRows();
    void languageChangeRebuildsAndKeepsTheTab();
    void languageChangeKeepsTheFocusedControl();
    void sidebarKeepsItsWidth_data();
    void sidebarKeepsItsWidth();
    void selectionWinsOverHover_data();
    void selectionWinsOverHover();
    void hoverFollowsReduceMotion_data();
    void hoverFollowsReduceMotion();
    void everyControlIsNamedAndPressable_data();
    void everyControlIsNamedAndPressable();

private:
    // The fixture for the running row; the tests reach the context, the languages and reduceMotion
    // through it.
    std::unique_ptr<SettingsFixture> m_f;
};

void TestSettingsView::tenRowsWithOneDividerBeforeReportBug()
{
    SettingsView view(m_f->context());
    view.show();
    QStringList titles;
    for (SidebarButton *button : view.sidebar()->buttons())
        titles << button->accessibleName();
    // The row titles in sidebar order, read from their accessible names in English.
    QCOMPARE(titles, (QStringList{"General", "Services", "Commands", "Profiles", "Stream Rules", "Process Filters",
                                  "Remote", "Developer APIs", "Report Bug", "About"}));
    const QList<Divider *> dividers = view.sidebar()->findChildren<Divider *>();
    QCOMPARE(dividers.size(), 1);
    // The divider's y in sidebar coordinates must lie between the Developer APIs row and the
    // Report Bug row.
    const int y = dividers.first()->mapTo(view.sidebar(), QPoint()).y();
    QVERIFY(y > view.sidebar()->button(SettingsTab::developerAPIs)->mapTo(view.sidebar(), QPoint()).y());
    QVERIFY(y < view.sidebar()->button(SettingsTab::reportBug)->mapTo(view.sidebar(), QPoint()).y());
    QCOMPARE(view.selectedTab(), SettingsTab::general);
    QVERIFY(view.sidebar()->button(SettingsTab::general)->isSelected());
    // One group to a screen reader, named for what it chooses.
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(view.sidebar()->button(SettingsTab::general));
    // The row's accessible parent is the group that a screen reader announces.
    QVERIFY(row && row->parent());
    QCOMPARE(row->parent()->text(QAccessible::Name), QStringLiteral("Sections"));
}

void TestSettingsView::choosingARowShowsAFreshPane_data()
{
    QTest::addColumn<SettingsTab>("tab");
    // How: a click, the button's toggle, or a screen reader's action on it
    // through the accessibility interface.
    QTest::addColumn<QString>("way");
    // One row for each tab and each way of choosing it, named like "<id>, clicked".
    for (SettingsTab tab : SettingsPanes::tabs()) {
        for (const char *way : {"clicked", "toggled", "action"})
            QTest::newRow(qPrintable(SettingsPanes::entry(tab).idText() + QStringLiteral(", ") + QLatin1String(way)))
                << tab << QString::fromLatin1(way);
    }
}

void TestSettingsView::choosingARowShowsAFreshPane()
{
    QFETCH(SettingsTab, tab);
    QFETCH(QString, way);
    // The view starts on a tab other than the chosen one (About when General is chosen), so every
    // row really switches tabs.
    const SettingsTab start = tab == SettingsTab::general ? SettingsTab::about : SettingsTab::general;
    SettingsView view(m_f->context(), start);
    view.resize(800, 600);
    view.show();
    view.activateWindow();
    // The window must be active before focus is checked, since focusWidget is only set in the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // The keyboard is on the shown row, as in a window just opened.
    view.sidebar()->button(start)->setFocus();
    // A QPointer goes null when the old pane is deleted, which is checked after deferred deletes
    // are flushed.
    QPointer<SettingsPane> before = view.currentPane();
    SidebarButton *row = view.sidebar()->button(tab);
    if (way == QLatin1String("clicked")) {
        QTest::mouseClick(row, Qt::LeftButton);
    } else if (way == QLatin1String("toggled")) {
        row->toggle();
    } else {
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(row);
        QVERIFY(access && access->actionInterface());
        const QStringList actions = access->actionInterface()->actionNames();
        QVERIFY(!actions.isEmpty());
        // Whatever the first action offered by the row is, performing it must choose the tab.
        access->actionInterface()->doAction(actions.first());
    }
    QCOMPARE(view.selectedTab(), tab);
    QVERIFY(view.currentPane() != before.data());
    // A pane's object name is "settings-pane-" followed by its tab's id text.
    QCOMPARE(view.currentPane()->objectName(), QStringLiteral("settings-pane-") + SettingsPanes::entry(tab).idText());
    QVERIFY(view.currentPane()->isVisible());
    for (SidebarButton *button : view.sidebar()->buttons())
        QCOMPARE(button->isSelected(), button->tab() == tab);
    // The detail area takes the chosen row's title as its accessible name.
    QCOMPARE(view.detail()->accessibleName(), row->accessibleName());
    // The focus follows the choice however it was made: the ring and a
    // screen reader's current item are on the chosen row.
    QCOMPARE(QApplication::focusWidget(), row);
    QVERIFY(QAccessible::queryAccessibleInterface(row)->state().focused);
    QVERIFY(!QAccessible::queryAccessibleInterface(view.sidebar()->button(start))->state().focused);
    // Flushing the posted deferred deletes shows that the replaced pane is gone afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(before.isNull());
    // Choosing the shown tab again keeps its pane.
    before = view.currentPane();
    // Clicking the row that is already chosen must neither rebuild nor deselect its pane.
    QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(view.currentPane(), before.data());
    QVERIFY(row->isSelected());
}

void TestSettingsView::arrowKeysWalkTheRows()
{
    SettingsView view(m_f->context());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    view.sidebar()->button(SettingsTab::general)->setFocus();
    // Down from General selects Services and moves the focus with the selection.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(view.selectedTab(), SettingsTab::services);
    QCOMPARE(QApplication::focusWidget(), view.sidebar()->button(SettingsTab::services));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(view.selectedTab(), SettingsTab::general);
    // Up on the first row keeps General selected; the walk does not wrap to the last row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(view.selectedTab(), SettingsTab::general);
}

void TestSettingsView::languageChangeRebuildsAndKeepsTheTab()
{
    SettingsView view(m_f->context());
    view.show();
    view.selectTab(SettingsTab::about);
    QPointer<SettingsPane> before = view.currentPane();
    QPointer<SettingsSidebar> sidebarBefore = view.sidebar();
    // Changing the language rebuilds both the sidebar and the pane, yet the About tab stays
    // chosen.
    m_f->languages.setSelectedLanguage(QStringLiteral("de"));
    QCOMPARE(view.selectedTab(), SettingsTab::about);
    QVERIFY(view.currentPane() != before.data());
    QVERIFY(view.sidebar() != sidebarBefore.data());
    QCOMPARE(view.sidebar()->button(SettingsTab::about)->accessibleName(), QStringLiteral("Über"));
    QCOMPARE(view.sidebar()->button(SettingsTab::general)->accessibleName(), QStringLiteral("Allgemein"));
    QVERIFY(view.sidebar()->button(SettingsTab::about)->isSelected());
    // Only the new sidebar is in the window.
    QCOMPARE(view.findChildren<SettingsSidebar *>().size(), 1);
    m_f->languages.setSelectedLanguage(QStringLiteral("en"));
    // Switching back to English retitles the rows again, so the rebuild happens on every change.
    QCOMPARE(view.sidebar()->button(SettingsTab::about)->accessibleName(), QStringLiteral("About"));
}

void TestSettingsView::languageChangeKeepsTheFocusedControl()
{
    SettingsView view(m_f->context());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    // The language picker on the General pane is found by its object name.
    auto *picker = view.currentPane()->findChild<QComboBox *>(QStringLiteral("general-language"));
    QVERIFY(picker);
    picker->setFocus();
    const QString before = m_f->languages.selectedLanguage();
    // The arrow keys walk a closed list; Return chooses what shows.
    QTest::keyClick(picker, Qt::Key_Down);
    QCOMPARE(m_f->languages.selectedLanguage(), before);
    // Down alone commits nothing, so the pane is not rebuilt and the picker is the same object.
    QCOMPARE(view.currentPane()->findChild<QComboBox *>(QStringLiteral("general-language")), picker);
    QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(m_f->languages.selectedLanguage(), QStringLiteral("en"));
    auto *again = view.currentPane()->findChild<QComboBox *>(QStringLiteral("general-language"));
    // Committing a language rebuilds the pane, so the picker is a new object, and the focus is
    // moved onto it.
    QVERIFY(again != picker);
    QCOMPARE(QApplication::focusWidget(), again);
    QTest::keyClick(again, Qt::Key_Down);
    QCOMPARE(m_f->languages.selectedLanguage(), QStringLiteral("en"));
    // Enter commits just as Return does, here choosing "es".
    QTest::keyClick(again, Qt::Key_Enter);
    QCOMPARE(m_f->languages.selectedLanguage(), QStringLiteral("es"));
    // From the sidebar, focus stays on the chosen row.
    view.sidebar()->button(SettingsTab::general)->setFocus();
    m_f->languages.setSelectedLanguage(QStringLiteral("en"));
    QCOMPARE(QApplication::focusWidget(), view.sidebar()->button(SettingsTab::general));
}

void TestSettingsView::sidebarKeepsItsWidth_data()
{
    QTest::addColumn<QSize>("size");
    // The minimum size, which the window is held to, the default size, and a wide size.
    QTest::newRow("minimum") << QSize(700, 500);
    QTest::newRow("default") << QSize(980, 720);
    QTest::newRow("wide") << QSize(1600, 900);
}

void TestSettingsView::sidebarKeepsItsWidth()
{
    QFETCH(QSize, size);
    SettingsView view(m_f->context());
    view.resize(size);
    view.show();
    // The view keeps the requested size; at 700 by 500 this also shows that the minimum fits.
    QCOMPARE(view.size(), size);
    // The sidebar keeps its fixed width at every size and spans the full height.
    QCOMPARE(view.sidebar()->width(), SettingsSidebar::fixedWidth);
    QCOMPARE(view.sidebar()->height(), size.height());
    // The divider takes one pixel; the detail area all the rest.
    QCOMPARE(view.detail()->width(), size.width() - SettingsSidebar::fixedWidth - 1);
}

void TestSettingsView::selectionWinsOverHover_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<qreal>("hover");
    QTest::addColumn<QString>("expected"); // "accent", "hover" or "clear"
    QTest::newRow("selected") << true << 0.0 << "accent";
    QTest::newRow("selected and hovered") << true << 1.0 << "accent";
    QTest::newRow("hovered") << false << 1.0 << "hover";
    QTest::newRow("neither") << false << 0.0 << "clear";
}

void TestSettingsView::selectionWinsOverHover()
{
    QFETCH(bool, selected);
    QFETCH(qreal, hover);
    QFETCH(QString, expected);
    const QPalette palette = QApplication::palette();
    // The row's background colour is computed from the palette, the selected flag and a hover
    // amount from 0 to 1.
    const QColor color = SidebarButton::background(palette, selected, hover);
    if (expected == QLatin1String("clear")) {
        // Neither selected nor hovered gives a fully transparent background.
        QCOMPARE(color.alpha(), 0);
        return;
    }
    const QColor base = expected == QLatin1String("accent") ? palette.color(QPalette::Highlight)
                                                            : palette.color(QPalette::WindowText);
    QCOMPARE(color.rgb(), base.rgb());
    // Alpha as a percentage: 10 for the highlight colour when the row is selected, even at full
    // hover, and 6 for the text colour when it is only hovered; for example, alphaF 0.1 rounds to
    // 10.
    QCOMPARE(qRound(color.alphaF() * 100), expected == QLatin1String("accent") ? 10 : 6);
}

void TestSettingsView::hoverFollowsReduceMotion_data()
{
    QTest::addColumn<bool>("reduce");
    QTest::newRow("reduce motion") << true;
    QTest::newRow("animated") << false;
}

void TestSettingsView::hoverFollowsReduceMotion()
{
    QFETCH(bool, reduce);
    // The flag is set before the view is built, so the view made from the context sees it.
    m_f->reduceMotion = reduce;
    SettingsView view(m_f->context());
    view.show();
    SidebarButton *row = view.sidebar()->button(SettingsTab::remote);
    // Entering at (5, 5) in the row's own coordinates starts the hover.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    QVERIFY(row->isHovered());
    // With reduced motion the hover jumps straight to 1; animated, it starts below 1 and grows.
    if (reduce)
        QCOMPARE(row->hoverAmount(), 1.0);
    else
        QVERIFY(row->hoverAmount() < 1.0);
    // Either way the hover reaches 1, within a generous timeout for slow machines.
    QTRY_COMPARE_WITH_TIMEOUT(row->hoverAmount(), 1.0, 30000);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    QVERIFY(!row->isHovered());
    // On leaving, reduced motion drops the hover to 0 at once; animated, it only gets there in
    // time.
    if (reduce)
        QCOMPARE(row->hoverAmount(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(row->hoverAmount(), 0.0, 30000);
}

void TestSettingsView::everyControlIsNamedAndPressable_data()
{
    QTest::addColumn<SettingsTab>("tab");
    for (SettingsTab tab : SettingsPanes::tabs())
        QTest::newRow(SettingsPanes::entry(tab).id) << tab;
}

void TestSettingsView::everyControlIsNamedAndPressable()
{
    QFETCH(SettingsTab, tab);
    SettingsView view(m_f->context(), tab);
    // The minimum window size, so every pane is checked in its most crowded layout.
    view.resize(700, 500);
    view.show();
    int controls = 0;
    for (QWidget *widget : view.findChildren<QWidget *>()) {
        // The items of an exclusive group count, though only the chosen one is a Tab stop.
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        // Buttons in an exclusive group are counted even when they lack Tab focus, since only the
        // chosen one takes it.
        const bool groupItem = button && button->autoExclusive();
        // Hidden widgets, and widgets that Tab cannot reach and that are not group items, are
        // skipped.
        if (!widget->isVisible() || !((widget->focusPolicy() & Qt::TabFocus) || groupItem))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(iface);
        const QString what = QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
        // Scroll bars are left out of both the count and the checks.
        if (iface->role() == QAccessible::ScrollBar)
            continue;
        ++controls;
        // The message names the widget's class and object name, so a failure points at the
        // control.
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(what));
        const QAccessible::Role role = iface->role();
        // Only roles that a user presses or opens are held to the action checks.
        if (role == QAccessible::PushButton || role == QAccessible::CheckBox || role == QAccessible::RadioButton
            || role == QAccessible::Button || role == QAccessible::ComboBox) {
            QAccessibleActionInterface *actions = iface->actionInterface();
            const QStringList acts = actions ? actions->actionNames() : QStringList();
            const bool acting = acts.contains(QAccessibleActionInterface::pressAction())
                || acts.contains(QAccessibleActionInterface::toggleAction())
                || acts.contains(QAccessibleActionInterface::showMenuAction());
            // Every pressable control needs an action interface, and its action list may be empty
            // only while the control looks disabled.
            QVERIFY2(actions && (!acts.isEmpty() || !InertControl::looksEnabled(widget)), qPrintable(what));
            // A control that offers press, toggle or show-menu must look enabled, so a control
            // that looks disabled exposes none of these.
            QVERIFY2(!acting || InertControl::looksEnabled(widget), qPrintable(what));
        }
    }
    // The sidebar's ten rows at least.
    QVERIFY(controls >= 10);
}

ZORLA_TEST(TestSettingsView)
#include "tst_SettingsView.moc"
