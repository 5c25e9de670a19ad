/*
 * Checks a button that is inert yet still reachable. It stays enabled, takes Tab focus and is
 * marked inert. Its tooltip and accessible description both carry the reason, and it reports
 * itself disabled and focusable. Then every way of acting on it is tried: both reader actions, a
 * mouse click, Space and Return. The check passes only if none of them emits clicked or changes
 * the checked state.
 */
#pragma once

#include "widgets/InertControl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

// A control that cannot act now: still reached by Tab and told as
// unavailable with its reason; a click, Space and a screen reader's action
// change nothing.
inline void inertButSaysWhy(QAbstractButton *button, const QString &reason)
{
    InertControl::install();
    // Enabled in Qt's sense, so Tab still reaches it; only InertControl marks it as inert.
    QVERIFY(button->isEnabled());
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    QVERIFY(InertControl::isInert(button));
    QCOMPARE(button->toolTip(), reason);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(button);
    QVERIFY(reader);
    QVERIFY(reader->state().disabled);
    QVERIFY(reader->state().focusable);
    QCOMPARE(reader->text(QAccessible::Description), reason);
    QVERIFY(!reader->text(QAccessible::Name).isEmpty());
    QVERIFY(reader->actionInterface());
    QVERIFY(!reader->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(!reader->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // Taken before any attempt, so a toggle through any route shows up as a difference.
    const bool checked = button->isChecked();
    // Both actions run although neither is listed, so a handler that still acts on them is caught.
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(button->isChecked(), checked);
}

