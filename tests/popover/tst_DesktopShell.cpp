/*
 * Tests the desktop shell's quit question and its clipboard writes. askBeforeQuit blocks until its
 * modal box closes, so each test first arms a zero-delay timer helper, which answers or reads the
 * box from inside that box's own event loop. The quit tests check which answer each button maps
 * to, that the default button's text suits the service count in several languages, and that the
 * popover's close callback runs once around the question. The clipboard test checks that sensitive
 * text carries the password-manager hint and plain text does not.
 */
#include "common/TestMain.h"
#include "entry/DesktopShell.h"
#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Once the modal box is up, presses its button that shows the text of this
// key, or closes the box with Escape when the key is empty.
void answerNextBox(const QString &buttonKey)
{
    // A zero-delay timer fires on the next event-loop turn, which is the loop the modal box runs
    // while askBeforeQuit waits.
    QTimer::singleShot(0, qApp, [buttonKey] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // No box is up yet, so this re-arms itself and checks again on each turn until one is
            // shown.
            answerNextBox(buttonKey);
            return;
        }
        // An empty key, or a key whose localized text comes back empty, falls through to Escape.
        const QString buttonText = buttonKey.isEmpty() ? QString() : localized(buttonKey);
        if (buttonText.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        }
        // No button matched the text, so the box is closed anyway and askBeforeQuit returns
        // instead of waiting forever.
        box->reject();
    });
}

// Once the modal box is up, reads its default button's text into `shown`
// and closes the box with Escape.
void readDefaultButtonOfNextBox(QString *shown)
{
    QTimer::singleShot(0, qApp, [shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            readDefaultButtonOfNextBox(shown);
            return;
        }
        // Without a default button, `shown` keeps its empty value and the test's comparison fails.
        if (box->defaultButton())
            *shown = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
}

} // namespace

class TestDesktopShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitQuestion_data();
    void quitQuestion();
    void defaultButtonFitsTheCount_data();
    void defaultButtonFitsTheCount();
    void questionsCloseThePopoverFirst();
    void clipboard();
};

void TestDesktopShell::quitQuestion_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<UserPrompter::QuitAnswer>("answer");
    QTest::newRow("stop and quit") << "quit.quitAndStop" << UserPrompter::QuitAnswer::stopServicesAndQuit;
    QTest::newRow("quit without stopping") << "quit.quitWithoutStopping" << UserPrompter::QuitAnswer::quitWithoutStopping;
    QTest::newRow("cancel") << "quit.cancel" << UserPrompter::QuitAnswer::cancel;
    // An empty key makes the helper press Escape, which must count as cancel.
    QTest::newRow("escape cancels") << "" << UserPrompter::QuitAnswer::cancel;
}

void TestDesktopShell::quitQuestion()
{
    QFETCH(QString, button);
    QFETCH(UserPrompter::QuitAnswer, answer);
    DesktopShell shell;
    answerNextBox(button);
    // The answer was armed before this call, because the call does not return until the box is
    // closed.
    QCOMPARE(shell.askBeforeQuit(3), answer);
}

void TestDesktopShell::defaultButtonFitsTheCount_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("services");
    QTest::addColumn<QString>("button");
    QTest::newRow("en, one") << "en" << qint64(1) << "Stop Service and Quit";
    QTest::newRow("en, two") << "en" << qint64(2) << "Stop Services and Quit";
    QTest::newRow("de, one") << "de" << qint64(1) << "Dienst stoppen und beenden";
    // Under Russian plural rules, 21 takes the same form as 1, so the singular wording is
    // expected.
    QTest::newRow("ru, twenty-one") << "ru" << qint64(21) << "Остановить сервис и выйти";
    // Arabic has a dual form, so two services get their own wording.
    QTest::newRow("ar, two") << "ar" << qint64(2) << "إيقاف الخدمتين والإنهاء";
    QTest::newRow("ga, one") << "ga" << qint64(1) << "Stop an tSeirbhís agus Scoir";
}

void TestDesktopShell::defaultButtonFitsTheCount()
{
    // The button under "1 service is running…" speaks of that one service.
    QFETCH(QString, code);
    QFETCH(qint64, services);
    QFETCH(QString, button);
    Localization::installTable(LanguageManager::bundle(code));
    // This restores English when the test ends, even when a failed QCOMPARE returns early, so
    // later tests read English text.
    const auto english = qScopeGuard([] { Localization::installTable(LanguageManager::bundle(QStringLiteral("en"))); });
    QString shown;
    readDefaultButtonOfNextBox(&shown);
    DesktopShell shell;
    // The helper closes the box with Escape, so the answer is always cancel.
    QCOMPARE(shell.askBeforeQuit(services), UserPrompter::QuitAnswer::cancel);
    QCOMPARE(shown, button);
}

void TestDesktopShell::questionsCloseThePopoverFirst()
{
    // The popover stays on top: a box shown under it could not be answered.
    int closed = 0;
    // The callback counts how many times the shell closes the popover.
    DesktopShell shell([&closed] { ++closed; });
    answerNextBox(QStringLiteral("quit.cancel"));
    QCOMPARE(shell.askBeforeQuit(1), UserPrompter::QuitAnswer::cancel);
    QCOMPARE(closed, 1);
}

void TestDesktopShell::clipboard()
{
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    DesktopShell shell;
    shell.setText(QStringLiteral("copied line"), ClipboardWriter::Content::sensitive);
    const QMimeData *secret = QGuiApplication::clipboard()->mimeData();
    QVERIFY(secret);
    QCOMPARE(secret->text(), QStringLiteral("copied line"));
    // The hint is the MIME type that KDE's clipboard history checks so that it does not keep
    // secret entries.
    QCOMPARE(secret->data(hint), QByteArrayLiteral("secret"));

    // A URL is ordinary text: histories may keep it.
    shell.setText(QStringLiteral("http://localhost:3000"), ClipboardWriter::Content::plain);
    const QMimeData *plain = QGuiApplication::clipboard()->mimeData();
    QVERIFY(plain);
    QCOMPARE(plain->text(), QStringLiteral("http://localhost:3000"));
    // Plain content must not carry the hint, so clipboard histories keep it.
    QVERIFY(!plain->hasFormat(hint));
}

ZORLA_TEST(TestDesktopShell)
#include "tst_DesktopShell.moc"
