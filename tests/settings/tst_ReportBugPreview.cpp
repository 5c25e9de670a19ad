/*
 * Tests the diagnostic bundle preview sheet with Qt Test, which runs each private slot and feeds
 * each _data slot's rows to the slot of the same name. Every test builds its own sheet, so the
 * only state they share is the application clipboard, which the copy test seeds first. The tests
 * check the fixed 640x480 size, whole-text plain copy, the copy button's temporary title and how
 * often it toggles, Return closing the sheet, and scrolling that stays inside the sheet.
 */
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "settings/CopyConfirmation.h"
#include "settings/support/DiagnosticBundlePreviewSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// The diagnostic bundle's preview sheet: fixed size, copy with its short
// confirmation, Close on Return.
class TestReportBugPreview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void copyPutsTheWholeTextOnTheClipboard_data();
    void copyPutsTheWholeTextOnTheClipboard();
    void copiedTitleLastsFromTheFirstPress();
    void returnClosesEvenWhileCopied_data();
    void returnClosesEvenWhileCopied();
    void aLongBundleScrollsInsideTheFixedSheet();
};

void TestReportBugPreview::copyPutsTheWholeTextOnTheClipboard_data()
{
    QTest::addColumn<QString>("text");
    // Newlines, a non-ASCII dash and leading spaces must all come back unchanged from the
    // clipboard.
    QTest::newRow("bundle") << QStringLiteral("=== Zorla Varuv diagnostic bundle ===\nLocale: de_DE\n  [x] Crash — trigger=logContains\n");
    // A null string compares equal to the empty text the clipboard returns.
    QTest::newRow("empty") << QString();
}

void TestReportBugPreview::copyPutsTheWholeTextOnTheClipboard()
{
    QFETCH(QString, text);
    // The clipboard starts with HTML, and Qt takes ownership of this object, so a stale value
    // would show up as hasHtml below.
    auto *earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>earlier</b>"));
    QGuiApplication::clipboard()->setMimeData(earlier);
    DiagnosticBundlePreviewSheet sheet(text);
    QCOMPARE(sheet.size(), QSize(640, 480));
    sheet.show();
    QCOMPARE(sheet.textView()->toPlainText(), text);
    QVERIFY(sheet.textView()->isReadOnly());
    // Only part selected: copy still takes all of it.
    QTextCursor cursor = sheet.textView()->textCursor();
    cursor.setPosition(0);
    // qMin keeps the selection end inside the text: 3 for the bundle row, 0 for the empty row.
    cursor.setPosition(qMin<qsizetype>(3, text.size()), QTextCursor::KeepAnchor);
    sheet.textView()->setTextCursor(cursor);
    sheet.copyButton()->click();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data->hasText());
    // No HTML left means the copy replaced the earlier clipboard contents rather than adding to
    // them.
    QVERIFY(!data->hasHtml());
    QCOMPARE(data->text(), text);
}

void TestReportBugPreview::copiedTitleLastsFromTheFirstPress()
{
    DiagnosticBundlePreviewSheet sheet(QStringLiteral("bundle"));
    // A 300 ms interval keeps the waits short; the 30 s timeouts below only bound a failing run.
    sheet.confirmation()->setIntervalMs(300);
    sheet.show();
    const QString copy = localized(QStringLiteral("reportBug.copyToClipboard"));
    const QString copied = localized(QStringLiteral("reportBug.copied"));
    QCOMPARE(sheet.copyButton()->text(), copy);
    const QRect copyPlace = sheet.copyButton()->geometry();
    QSignalSpy changes(sheet.confirmation(), &CopyConfirmation::changed);
    sheet.copyButton()->click();
    QCOMPARE(sheet.copyButton()->text(), copied);
    // The other title does not make the button jump.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    sheet.layout()->activate();
    QCOMPARE(sheet.copyButton()->geometry(), copyPlace);
    // Never disabled: a second press copies again and queues its own reset.
    QVERIFY(sheet.copyButton()->isEnabled());
    // This press lands well inside the first 300 ms, while the title already reads as copied.
    sheet.copyButton()->click();
    QCOMPARE(sheet.copyButton()->text(), copied);
    QTRY_COMPARE_WITH_TIMEOUT(sheet.copyButton()->text(), copy, 30000);
    // The second reset changes nothing visible: on once, off once.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.confirmation()->isOn() && changes.count() >= 2, 30000);
    QCOMPARE(changes.count(), 2);
}

void TestReportBugPreview::returnClosesEvenWhileCopied_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("on the text") << QStringLiteral("text");
    QTest::newRow("on copy") << QStringLiteral("copy");
}

void TestReportBugPreview::returnClosesEvenWhileCopied()
{
    QFETCH(QString, focus);
    QWidget parent;
    parent.show();
    // The parent owns the sheet and deletes it at the end of scope, so it is never deleted here.
    auto *sheet = new DiagnosticBundlePreviewSheet(QStringLiteral("line one\nline two\n"), &parent);
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    sheet->copyButton()->click();
    QCOMPARE(sheet->copyButton()->text(), localized(QStringLiteral("reportBug.copied")));
    // The cast gives both branches of the conditional the same pointer type.
    QWidget *target = focus == QLatin1String("text") ? static_cast<QWidget *>(sheet->textView()) : sheet->copyButton();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    // Exactly one finished signal, even with a confirmation pending.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(!sheet->isVisible());
    // Closing leaves the text as it was.
    QCOMPARE(sheet->textView()->toPlainText(), QStringLiteral("line one\nline two\n"));
}

void TestReportBugPreview::aLongBundleScrollsInsideTheFixedSheet()
{
    QString text;
    // Builds 400 lines of about 170 characters each; i % 60 gives seconds 00 to 59, padded to two
    // digits.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("  [12:00:%1] [INFO] ").arg(i % 60, 2, 10, QLatin1Char('0')) + QString(150, QLatin1Char('w'))
                + QLatin1Char('\n');
    DiagnosticBundlePreviewSheet sheet(text);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCOMPARE(sheet.size(), QSize(640, 480));
    QScrollBar *bar = sheet.textView()->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    // Long lines wrap rather than run off to the side.
    QVERIFY(!sheet.textView()->horizontalScrollBar()->isVisible());
    // The Close button's place is recorded in sheet coordinates, so an equal value after scrolling
    // shows it stays outside the scrolled text.
    const QPoint closeAt = sheet.closeButton()->mapTo(&sheet, QPoint());
    bar->setValue(bar->maximum());
    QCOMPARE(sheet.closeButton()->mapTo(&sheet, QPoint()), closeAt);
    QVERIFY(sheet.closeButton()->isVisible());
}

ZORLA_TEST(TestReportBugPreview)
#include "tst_ReportBugPreview.moc"
