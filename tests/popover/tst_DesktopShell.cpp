#include "common/TestMain.h"
#include "popover/DesktopShell.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Once the modal box is up, presses its button with this text, or closes
// the box with Escape when the text is empty.
void answerNextBox(const QString &buttonText)
{
    QTimer::singleShot(0, qApp, [buttonText] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(buttonText);
            return;
        }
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
        box->reject();
    });
}

} // namespace

class TestDesktopShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitQuestion_data();
    void quitQuestion();
    void destructiveRuleAlert_data();
    void destructiveRuleAlert();
    void questionsCloseThePopoverFirst();
    void clipboard();
};

void TestDesktopShell::quitQuestion_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<UserPrompter::QuitAnswer>("answer");
    // Without texts in the table the buttons show their keys.
    QTest::newRow("stop and quit") << "quit.quitAndStop" << UserPrompter::QuitAnswer::stopServicesAndQuit;
    QTest::newRow("quit without stopping") << "quit.quitWithoutStopping" << UserPrompter::QuitAnswer::quitWithoutStopping;
    QTest::newRow("cancel") << "quit.cancel" << UserPrompter::QuitAnswer::cancel;
    QTest::newRow("escape cancels") << "" << UserPrompter::QuitAnswer::cancel;
}

void TestDesktopShell::quitQuestion()
{
    QFETCH(QString, button);
    QFETCH(UserPrompter::QuitAnswer, answer);
    DesktopShell shell;
    answerNextBox(button);
    QCOMPARE(shell.askBeforeQuit(3), answer);
}

void TestDesktopShell::destructiveRuleAlert_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("enable") << "streamRules.enable" << true;
    QTest::newRow("cancel") << "common.cancel" << false;
    QTest::newRow("escape") << "" << false;
}

void TestDesktopShell::destructiveRuleAlert()
{
    QFETCH(QString, button);
    QFETCH(bool, confirmed);
    DesktopShell shell;
    answerNextBox(button);
    QCOMPARE(shell.confirmDestructiveRule(QStringLiteral("Enable?"), QStringLiteral("It restarts services.")), confirmed);
}

void TestDesktopShell::questionsCloseThePopoverFirst()
{
    // The popover stays on top: a box shown under it could not be answered.
    int closed = 0;
    DesktopShell shell([&closed] { ++closed; });
    answerNextBox(QStringLiteral("quit.cancel"));
    QCOMPARE(shell.askBeforeQuit(1), UserPrompter::QuitAnswer::cancel);
    QCOMPARE(closed, 1);
    answerNextBox(QString());
    QVERIFY(!shell.confirmDestructiveRule(QStringLiteral("Enable?"), QStringLiteral("It kills a port.")));
    QCOMPARE(closed, 2);
}

void TestDesktopShell::clipboard()
{
    DesktopShell shell;
    shell.setText(QStringLiteral("copied line"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied line"));
}

ZORLA_TEST(TestDesktopShell)
#include "tst_DesktopShell.moc"
