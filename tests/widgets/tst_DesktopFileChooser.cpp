#include "common/DrawnText.h"
#include "common/FakeFileChooserPortal.h"
#include "common/PrivateBus.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/QtTranslations.h"
#include "widgets/AppStyle.h"
#include "widgets/DesktopFileChooser.h"
#include "widgets/LanguageFont.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using Mode = FakeFileChooserPortal::Mode;

// A folder or file is asked of the desktop's own chooser; where none takes
// the question, Qt's dialog asks instead, in the program's language, laid
// out in its direction, with every button showing its whole text.
class TestDesktopFileChooser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void portalAnswers_data();
    void portalAnswers();
    void fallsBack_data();
    void fallsBack();
    void ownDialogInTheLanguage_data();
    void ownDialogInTheLanguage();
    void messageBoxButtonsFit_data();
    void messageBoxButtonsFit();

private:
    // Selects `code` as the program does: its table, its face, Qt's texts,
    // its direction.
    void choose(const QString &code);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeFileChooserPortal> m_portal;
    std::unique_ptr<LanguageManager> m_languages;
    std::unique_ptr<LanguageFont> m_font;
    std::unique_ptr<QtTranslations> m_qtTexts;
    std::unique_ptr<QWidget> m_window;
};

namespace {

const QString clientName = QStringLiteral("chooser-widgets");

// The text a button draws: its own without the mnemonic's marker.
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// How `button` draws its text where it is not whole inside its frame, empty
// when it is.
QString cut(QPushButton *button)
{
    const auto [drawn, box] = DrawnText::whole(button);
    const QString text = withoutMnemonic(button->text());
    // Drawn runs are in visual order; compare the letters, not their order.
    QString a = drawn, b = text;
    a.remove(QLatin1Char(' '));
    b.remove(QLatin1Char(' '));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // Clear of the frame: the style keeps three pixels inside it.
    const int inset = 3;
    if (a != b || box.left() < inset || box.right() > button->width() - inset)
        return QStringLiteral("\"%1\" drew \"%2\" in %3..%4 of 0..%5")
            .arg(text, drawn)
            .arg(box.left())
            .arg(box.right())
            .arg(button->width());
    return {};
}

// Buttons with icons, as desktops that give dialog buttons icons show them.
void giveIcons(QWidget *window)
{
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->icon().isNull())
            button->setIcon(button->style()->standardIcon(QStyle::SP_DialogOkButton));
    }
    // The layouts take the wider buttons.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

QString tableText(const QString &code, const char *key)
{
    return LocalizationTable::load(code)->text(QLatin1String(key)).value_or(QString());
}

} // namespace

void TestDesktopFileChooser::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_bus = std::make_unique<PrivateBus>(m_env->path("bus"), "session");
    QVERIFY(!m_bus->address().isEmpty());
    m_languages = std::make_unique<LanguageManager>();
    m_font = std::make_unique<LanguageFont>(*m_languages);
    m_qtTexts = std::make_unique<QtTranslations>(*m_languages);
    AppStyle::apply(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(300, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDesktopFileChooser::cleanup()
{
    m_window.reset();
    choose(QStringLiteral("en"));
    m_qtTexts.reset();
    m_font.reset();
    m_languages.reset();
    m_portal.reset();
    QDBusConnection::disconnectFromBus(clientName);
    m_bus.reset();
    m_env.reset();
}

void TestDesktopFileChooser::choose(const QString &code)
{
    m_languages->setSelectedLanguage(code);
    const bool rtl = code == QLatin1String("ar") || code == QLatin1String("he");
    QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
}

void TestDesktopFileChooser::portalAnswers_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << true << int(Mode::choose) << "/srv/projects";
    QTest::newRow("file") << false << int(Mode::choose) << "/srv/projects";
    QTest::newRow("cancelled") << true << int(Mode::cancel) << "";
}

// The desktop's chooser answers: its choice is taken, no dialog of ours opens,
// and while it asks a second ask is not sent.
void TestDesktopFileChooser::portalAnswers()
{
    QFETCH(bool, folder);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    m_portal = std::make_unique<FakeFileChooserPortal>(m_bus->address());
    QVERIFY(m_portal->isRegistered());
    m_portal->setMode(Mode(mode));
    m_portal->setUri(QStringLiteral("file:///srv/projects"));
    DesktopFileChooser chooser(QDBusConnection::connectToBus(m_bus->address(), clientName));
    QStringList chosen;
    const auto keep = [&chosen](const QString &path) { chosen << path; };
    if (folder) {
        chooser.chooseFolder(m_window.get(), QStringLiteral("Pick"), m_env->root(), keep);
        chooser.chooseFolder(m_window.get(), QStringLiteral("Pick"), m_env->root(), keep);
    } else {
        chooser.chooseFile(m_window.get(), QStringLiteral("Pick"), {}, {QStringLiteral("Logs (*.log *.txt)")}, keep);
        chooser.chooseFile(m_window.get(), QStringLiteral("Pick"), {}, {QStringLiteral("Logs (*.log *.txt)")}, keep);
    }
    QTest::qWait(600);
    QCOMPARE(m_portal->calls(), 1);
    QCOMPARE(chosen, expected.isEmpty() ? QStringList() : QStringList{expected});
    QVERIFY(!DesktopFileChooser::openDialog(m_window.get()));
    QCOMPARE(m_portal->options().value(QStringLiteral("directory")).toBool(), folder);
    if (folder)
        QCOMPARE(m_portal->options().value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(m_env->root()) + '\0');
    else
        QCOMPARE(m_portal->firstFilterPatterns(), (QStringList{QStringLiteral("*.log"), QStringLiteral("*.txt")}));
    // Asked again once it answered, it asks again.
    chooser.chooseFolder(m_window.get(), QStringLiteral("Pick"), {}, keep);
    QTRY_COMPARE(m_portal->calls(), 2);
}

void TestDesktopFileChooser::fallsBack_data()
{
    QTest::addColumn<bool>("portal");
    QTest::addColumn<int>("mode");
    QTest::newRow("no portal") << false << 0;
    QTest::newRow("refused") << true << int(Mode::refuse);
    QTest::newRow("never taken") << true << int(Mode::silent);
    QTest::newRow("ended by the portal") << true << int(Mode::end);
}

// Where no portal takes the question, Qt's dialog asks it, drawn by us, and
// its choice comes back the same way.
void TestDesktopFileChooser::fallsBack()
{
    QFETCH(bool, portal);
    QFETCH(int, mode);
    if (portal) {
        m_portal = std::make_unique<FakeFileChooserPortal>(m_bus->address());
        m_portal->setMode(Mode(mode));
    }
    const QString folder = m_env->path("work/projects");
    DesktopFileChooser chooser(QDBusConnection::connectToBus(m_bus->address(), clientName), std::chrono::milliseconds(400));
    QStringList chosen;
    chooser.chooseFolder(m_window.get(), QStringLiteral("Pick"), m_env->path("work"),
                         [&chosen](const QString &path) { chosen << path; });
    QTRY_VERIFY(DesktopFileChooser::openDialog(m_window.get()));
    QFileDialog *dialog = DesktopFileChooser::openDialog(m_window.get());
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Pick"));
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_env->path("work")).canonicalPath());
    // A second ask brings the open dialog forward, no other.
    chooser.chooseFolder(m_window.get(), QStringLiteral("Pick"), {}, [&chosen](const QString &path) { chosen << path; });
    QCOMPARE(m_window->findChildren<QFileDialog *>().size(), 1);
    // Typed, as the user may.
    dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("projects"));
    QMetaObject::invokeMethod(dialog, "accept");
    QVERIFY2(chosen == QStringList{folder}, qPrintable(chosen.join(u'|') + QStringLiteral(" vs ") + folder));
}

void TestDesktopFileChooser::ownDialogInTheLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("mode");
    for (const char *code : {"ar", "he", "de", "ja", "hi"}) {
        QTest::addRow("%s folder", code) << QString::fromLatin1(code) << int(QFileDialog::Directory);
        QTest::addRow("%s file", code) << QString::fromLatin1(code) << int(QFileDialog::ExistingFile);
    }
}

// Qt's dialog speaks the program's language (Qt has no catalogue for some),
// reads paths as written in a right-to-left layout and shows every button's
// whole text.
void TestDesktopFileChooser::ownDialogInTheLanguage()
{
    QFETCH(QString, code);
    QFETCH(int, mode);
    choose(code);
    DesktopFileChooser chooser(QDBusConnection::connectToBus(m_bus->address(), clientName));
    if (mode == QFileDialog::Directory)
        chooser.chooseFolder(m_window.get(), QStringLiteral("Pick"), m_env->path("work"), [](const QString &) {});
    else
        chooser.chooseFile(m_window.get(), QStringLiteral("Pick"), m_env->path("work"), {}, [](const QString &) {});
    QTRY_VERIFY(DesktopFileChooser::openDialog(m_window.get()));
    QFileDialog *dialog = DesktopFileChooser::openDialog(m_window.get());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const bool rtl = code == QLatin1String("ar") || code == QLatin1String("he");
    QCOMPARE(dialog->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // The folder's path reads as written, its "/" first.
    auto *place = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    QVERIFY(place->currentText().startsWith(u'/'));
    QCOMPARE(DrawnText::leftToRight(DrawnText::of(place)).remove(QChar(0x2066)).remove(QChar(0x2069)).trimmed(), place->currentText());

    const auto label = [dialog](const char *name) { return dialog->findChild<QLabel *>(QLatin1String(name))->text(); };
    QCOMPARE(label("lookInLabel"), tableText(code, "qtText.lookIn"));
    QCOMPARE(label("fileNameLabel"), tableText(code, mode == QFileDialog::Directory ? "qtText.folderField" : "qtText.fileName"));
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view);
    const QAbstractItemModel *model = view->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), tableText(code, "qtText.name"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), tableText(code, "qtText.type"));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), tableText(code, "qtText.dateModified"));

    giveIcons(dialog);
    QStringList shown;
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (!button->isVisible())
            continue;
        shown << button->text();
        const QString problem = cut(button);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QString accept = tableText(code, mode == QFileDialog::Directory ? "qtText.choose" : "qtText.openFile");
    QVERIFY2(shown.contains(accept), qPrintable(shown.join(u'|')));
    QVERIFY2(shown.contains(tableText(code, "common.cancel")), qPrintable(shown.join(u'|')));
    dialog->reject();
}

void TestDesktopFileChooser::messageBoxButtonsFit_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : {"ar", "he", "de", "ja"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

// A message box's standard buttons show their whole text, with their icons too.
void TestDesktopFileChooser::messageBoxButtonsFit()
{
    QFETCH(QString, code);
    choose(code);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Title"), QStringLiteral("Text"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No, m_window.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), tableText(code, "common.cancel"));
    giveIcons(&box);
    for (QPushButton *button : box.findChildren<QPushButton *>()) {
        const QString problem = cut(button);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

ZORLA_TEST(TestDesktopFileChooser)
#include "tst_DesktopFileChooser.moc"
