/*
 * Tests the sheet that shows one prompt: its count label, its read-only text view at a fixed
 * 720×640 size, its copy button with a timed confirmation, and closing on Return. The count
 * follows characters as the user sees them: a letter with a combining mark, an emoji with a
 * skin-tone modifier, and a joined family each count as one. While the confirmation runs, the copy
 * button is disabled and direct copy calls do nothing; when it resets, the label and icon return.
 */
#include "common/TestMain.h"
#include "settings/CopyConfirmation.h"
#include "settings/general/PromptViewerSheet.h"
#include "widgets/PillButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The sheet that shows one prompt in full.
class TestPromptViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void countsWhatTheUserSees_data();
    void countsWhatTheUserSees();
    void copyConfirmsAndBlocksUntilTheReset_data();
    void copyConfirmsAndBlocksUntilTheReset();
    void returnCloses();
};

void TestPromptViewer::countsWhatTheUserSees_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("count");
    QTest::newRow("empty") << "" << "0 characters";
    QTest::newRow("ascii") << "abc" << "3 characters";
    // "e" followed by a combining acute accent counts as one. The singular "character" is used for
    // a count of 1.
    QTest::newRow("combining mark") << QString::fromUtf8("e\u0301") << "1 character";
    QTest::newRow("skin tone") << QString::fromUtf8("👍🏽") << "1 character";
    QTest::newRow("family") << QString::fromUtf8("👨‍👩‍👧") << "1 character";
    // The flag, the line break and "x" count as 3.
    QTest::newRow("flag and line break") << QString::fromUtf8("🇹🇷\nx") << "3 characters";
}

void TestPromptViewer::countsWhatTheUserSees()
{
    QFETCH(QString, prompt);
    QFETCH(QString, count);
    PromptViewerSheet sheet(QStringLiteral("Title"), prompt);
    QCOMPARE(sheet.countLabel()->text(), count);
    QCOMPARE(sheet.textView()->toPlainText(), prompt);
    QVERIFY(sheet.textView()->isReadOnly());
    QCOMPARE(sheet.size(), QSize(720, 640));
}

void TestPromptViewer::copyConfirmsAndBlocksUntilTheReset_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::newRow("text") << "Use port 19877.";
    QTest::newRow("empty") << "";
}

void TestPromptViewer::copyConfirmsAndBlocksUntilTheReset()
{
    QFETCH(QString, prompt);
    PromptViewerSheet sheet(QStringLiteral("Title"), prompt);
    // The confirmation interval is cut to 50 ms so that the reset comes quickly; the 30-second
    // wait below is only an upper bound.
    sheet.confirmation()->setIntervalMs(50);
    sheet.show();
    // Presetting the clipboard shows that the copy really writes, even an empty prompt over
    // "before".
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), prompt);
    QCOMPARE(sheet.copyButton()->label(), QStringLiteral("Copied"));
    QCOMPARE(sheet.copyButton()->look().leading, QStringLiteral("checkmark"));
    QVERIFY(!sheet.copyButton()->isEnabled());
    // A second copy cannot start while it confirms.
    QGuiApplication::clipboard()->setText(QStringLiteral("between"));
    // A direct call during the confirmation leaves "between" in place.
    sheet.copyToClipboard();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("between"));
    QTRY_VERIFY_WITH_TIMEOUT(sheet.copyButton()->isEnabled(), 30000);
    // After the reset, the label and the leading icon go back to their resting values.
    QCOMPARE(sheet.copyButton()->label(), QStringLiteral("Copy prompt"));
    QCOMPARE(sheet.copyButton()->look().leading, QStringLiteral("doc.on.doc"));
}

void TestPromptViewer::returnCloses()
{
    PromptViewerSheet sheet(QStringLiteral("Title"), QStringLiteral("line one\nline two"));
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QSignalSpy finished(&sheet, &QDialog::finished);
    // Also from inside the text, where Return must not be swallowed.
    sheet.textView()->setFocus();
    QTest::keyClick(sheet.textView(), Qt::Key_Return);
    // Return closes the sheet exactly once through the dialog's finished signal.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!sheet.isVisible());
}

ZORLA_TEST(TestPromptViewer)
#include "tst_PromptViewer.moc"
