#include "SettingsFixture.h"
#include "common/DrawnText.h"
#include "common/TestMain.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "popover/ContentView.h"
#include "popover/PopoverViewState.h"
#include "popover/PopoverWindow.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/ServiceCardView.h"
#include "popover/dashboard/ServiceListView.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "settings/remote/RemoteSettingsTab.h"
#include "settings/rules/sandbox/StreamRuleSandboxSheet.h"
#include "state/ConfigStore.h"
#include "settings/SidebarButton.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/PillButton.h"
#include "widgets/SwitchToggle.h"
#include "widgets/ToneLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>

#include <cmath>

// Languages run longer than English: with every text 40 % longer, and in
// every language shipped, no label of a settings pane (at the window's
// minimum size) or of the popover is cut, no pane is wider than the window
// and every entry of the settings sidebar shows its whole title.
// A text may end in an ellipsis only where one line is required, and then its
// whole text is in the tooltip.
class TestTextFits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void detectorFindsCutTexts();
    void settingsPane_data();
    void settingsPane();
    void remoteDiagnostics_data();
    void remoteDiagnostics();
    void ruleSandbox_data();
    void ruleSandbox();
    void ruleEditor_data();
    void ruleEditor();
    void popoverPage_data();
    void popoverPage();
    void sidebarShowsWholeTitles_data();
    void sidebarShowsWholeTitles();

private:
    std::unique_ptr<SettingsFixture> m_f;
};

namespace {

// How much longer each word grows: 0.4, or ZORLA_TEXT_GROWTH to look for the
// next limit by hand (the title check below assumes 0.4).
double growth()
{
    bool ok = false;
    const double set = qEnvironmentVariable("ZORLA_TEXT_GROWTH").toDouble(&ok);
    return ok && set > 0 && set <= 1 ? set : 0.4;
}

// Every word of a text 40 % longer ("Settings" → "Settingsset"); placeholders
// and everything else kept, so templates fill as in English.
QString lengthened(const QString &text)
{
    static const QRegularExpression part(QStringLiteral(R"(%(?:\d+\$)?(?:\.\d+)?[hlqzjtL]*[@sdiufFge]|%\d+|%%|[A-Za-z]{2,})"));
    QString result;
    qsizetype at = 0;
    for (const QRegularExpressionMatch &m : part.globalMatch(text)) {
        result.append(text.mid(at, m.capturedStart() - at));
        const QString word = m.captured(0);
        result.append(word);
        if (!word.startsWith(QLatin1Char('%')))
            result.append(word.left(qsizetype(std::ceil(word.size() * growth()))).toLower());
        at = m.capturedEnd();
    }
    result.append(text.mid(at));
    return result;
}

std::shared_ptr<const LocalizationTable> longTable()
{
    const auto english = LocalizationTable::english();
    QJsonObject texts;
    for (const QString &key : english->keys())
        texts.insert(key, lengthened(*english->text(key)));
    return LocalizationTable::fromJson(QStringLiteral("en"), texts);
}

QString plainText(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The text a widget shows, for the kinds of text widget the program has.
QString shownText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return plainText(label->text());
    if (const auto *tone = qobject_cast<const ToneLabel *>(widget))
        return tone->text();
    if (const auto *pill = qobject_cast<const PillButton *>(widget))
        return pill->label();
    if (const auto *toggle = qobject_cast<const SwitchToggle *>(widget))
        return toggle->label();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    // A menu shows its choice; its size hint holds its longest choice.
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    return {};
}

// "what: needs W×H, has w×h" for every visible text of `root` that is cut;
// `checked` counts the texts looked at.
QStringList cutTexts(QWidget *root, int *checked = nullptr)
{
    QStringList cut;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root->window()) || widget->width() <= 0)
            continue;
        const QString text = shownText(widget).trimmed();
        if (text.isEmpty())
            continue;
        if (checked)
            ++*checked;
        // A symbol drawn as a letter ("+", "−") is no text to cut.
        if (text.size() == 1 && !text.at(0).isLetterOrNumber())
            continue;
        // Cut on purpose: one line, the whole text in the tooltip; but for
        // the names of rules and filters, which the program gives in every
        // language.
        const bool name = widget->objectName().startsWith(QLatin1String("rule-name-"))
            || widget->objectName() == QLatin1String("filter-name");
        if (!name && !widget->toolTip().isEmpty() && plainText(widget->toolTip()).contains(text))
            continue;
        QSize needs = widget->sizeHint();
        bool fits = needs.width() <= widget->width() + 1;
        const auto *label = qobject_cast<const QLabel *>(widget);
        if (label && label->wordWrap()) {
            // A wrapping label needs height for its width, not width.
            needs = QSize(widget->width(), label->heightForWidth(widget->width()));
            fits = needs.height() <= widget->height() + 1;
        }
        if (!fits)
            cut.append(QStringLiteral("%1 '%2' \"%3\": needs %4×%5, has %6×%7")
                           .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(60))
                           .arg(needs.width())
                           .arg(needs.height())
                           .arg(widget->width())
                           .arg(widget->height()));
    }
    return cut;
}

} // namespace

void TestTextFits::init()
{
    m_f = std::make_unique<SettingsFixture>();
    Localization::installTable(longTable());
}

void TestTextFits::cleanup()
{
    m_f.reset();
    Localization::installTable(LocalizationTable::english());
}

// The check itself: a one-line label too narrow, a wrapping label too low and
// a button too narrow are found; the same with room, or cut with the whole
// text in the tooltip, are not.
void TestTextFits::detectorFindsCutTexts()
{
    QWidget root;
    root.resize(400, 300);
    const QString text = QStringLiteral("A rather long sentence that needs more room than it has here");
    auto *line = new QLabel(text, &root);
    line->setObjectName(QStringLiteral("line"));
    line->setGeometry(0, 0, 80, 20);
    auto *wrapped = new QLabel(text, &root);
    wrapped->setObjectName(QStringLiteral("wrapped"));
    wrapped->setWordWrap(true);
    wrapped->setGeometry(0, 30, 80, 20);
    auto *button = new QPushButton(text, &root);
    button->setObjectName(QStringLiteral("button"));
    button->setGeometry(0, 60, 80, 30);
    auto *roomy = new QLabel(text, &root);
    roomy->setWordWrap(true);
    roomy->setGeometry(0, 100, 390, 120);
    auto *tipped = new QLabel(text, &root);
    tipped->setToolTip(text);
    tipped->setGeometry(0, 230, 80, 20);
    root.show();
    int checked = 0;
    const QStringList cut = cutTexts(&root, &checked);
    QCOMPARE(checked, 5);
    QCOMPARE(cut.size(), 3);
    for (const char *name : {"'line'", "'wrapped'", "'button'"})
        QVERIFY2(cut.join(u' ').contains(QLatin1String(name)), name);
}

namespace {

// Every shipped language, and first the lengthened English (an empty code).
QStringList allLanguages()
{
    QStringList codes{QString()};
    for (const QString &code : LocalizationTable::shippedCodes()) {
        if (code != QLatin1String("en"))
            codes.append(code);
    }
    return codes;
}

// An empty code keeps the lengthened English of init().
void useLanguage(const QString &code)
{
    if (!code.isEmpty())
        Localization::installTable(LocalizationTable::load(code));
}

QString rowName(const QString &code, const QString &what)
{
    return (code.isEmpty() ? QStringLiteral("longer") : code) + QLatin1Char('/') + what;
}

// One row per language for the look at `what`.
void languageRows(const char *what)
{
    QTest::addColumn<QString>("language");
    for (const QString &code : allLanguages())
        QTest::newRow(qPrintable(rowName(code, QString::fromLatin1(what)))) << code;
}

// The settings window at its minimum size, showing `tab`; null when it did
// not show.
SettingsWindow *atMinimumSize(const SettingsContext &context, SettingsTab tab)
{
    SettingsWindow::show(context);
    SettingsWindow *window = SettingsWindow::current();
    window->resize(window->minimumSize());
    window->view()->selectTab(tab);
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

} // namespace

void TestTextFits::settingsPane_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<SettingsTab>("tab");
    for (const QString &code : allLanguages())
        for (const SettingsTab tab : SettingsPanes::tabs())
            QTest::newRow(qPrintable(rowName(code, SettingsPanes::entry(tab).idText()))) << code << tab;
}

namespace {

// A record of the lists whose rows hold texts of their own: a service, a
// command and the default stream rules, whose summaries wrap.
void fillLists(ConfigModel &config)
{
    ServiceConfig service;
    service.id = QUuid::createUuid();
    service.name = QStringLiteral("web");
    service.port = 3000;
    service.startCommand = QStringLiteral("npm run dev");
    config.services().append(service);
    Command command;
    command.id = QUuid::createUuid();
    command.name = QStringLiteral("migrate");
    command.command = QStringLiteral("npm run migrate");
    config.commands().append(command);
    config.streamRules().assign(StreamRule::defaultRules());
    config.processFilterRules().assign({ConfigStore::defaultProcessFilter()});
}

} // namespace

void TestTextFits::settingsPane()
{
    QFETCH(QString, language);
    QFETCH(SettingsTab, tab);
    useLanguage(language);
    fillLists(m_f->delegate.dazivState()->config());
    if (language.isEmpty() && growth() == 0.4)
        QCOMPARE(lengthened(QStringLiteral("Port %1$lld is in use")), QStringLiteral("Portpo %1$lld isi ini useus"));
    SettingsWindow::show(m_f->context());
    SettingsWindow *window = SettingsWindow::current();
    QVERIFY(window);
    window->resize(window->minimumSize());
    window->view()->selectTab(tab);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), QSize(SettingsView::minimumWidth, SettingsView::minimumHeight));
    if (language.isEmpty() && growth() == 0.4)
        QCOMPARE(window->windowTitle(), QStringLiteral("Settingssett"));
    int checked = 0;
    const QStringList cut = cutTexts(window, &checked);
    QVERIFY2(checked >= 5, qPrintable(QString::number(checked)));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    // Nothing of the pane lies beyond the window's edge: rows wrap instead.
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("settings-detail"));
    QVERIFY(scroll);
    QVERIFY2(scroll->horizontalScrollBar()->maximum() == 0,
             qPrintable(QStringLiteral("the pane needs %1 more pixels").arg(scroll->horizontalScrollBar()->maximum())));
}

void TestTextFits::remoteDiagnostics_data()
{
    languageRows("remote diagnostics");
}

// The Remote pane's Diagnostics tab at the window's minimum size, with each
// of the program's own choices of its target.
void TestTextFits::remoteDiagnostics()
{
    QFETCH(QString, language);
    useLanguage(language);
    SettingsWindow *window = atMinimumSize(m_f->context(), SettingsTab::remote);
    QVERIFY(window);
    auto *remote = window->findChild<RemoteSettingsTab *>();
    QVERIFY(remote);
    remote->setTab(RemoteSettingsTab::RemoteTab::diagnostics);
    QCoreApplication::processEvents();
    auto *target = window->findChild<QComboBox *>(QStringLiteral("diag-target"));
    QVERIFY(target && target->isVisibleTo(window));
    for (const int choice : {0, target->count() - 1}) {
        target->setCurrentIndex(choice);
        QCoreApplication::processEvents();
        // The menu's size follows a number of letters, not its texts: its
        // own choices must fit its field.
        QStyleOptionComboBox option;
        option.initFrom(target);
        option.editable = false;
        option.currentText = target->currentText();
        const QRect field = target->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, target);
        QVERIFY2(target->fontMetrics().horizontalAdvance(target->currentText()) <= field.width(),
                 qPrintable(QStringLiteral("\"%1\" in %2").arg(target->currentText()).arg(field.width())));
        int checked = 0;
        const QStringList cut = cutTexts(window, &checked);
        QVERIFY2(checked >= 3, qPrintable(QString::number(checked)));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
}

void TestTextFits::ruleSandbox_data()
{
    languageRows("rule sandbox");
}

// The rule sandbox at the size it opens with: its texts whole and its left
// column's controls inside the column.
void TestTextFits::ruleSandbox()
{
    QFETCH(QString, language);
    useLanguage(language);
    fillLists(m_f->delegate.dazivState()->config());
    SettingsContext context = m_f->context();
    context.ruleEngine = m_f->delegate.ruleEngine();
    // No poster: the sandbox's notifications are left without effect.
    StreamRuleSandboxSheet sheet(context);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCoreApplication::processEvents();
    int checked = 0;
    const QStringList cut = cutTexts(&sheet, &checked);
    QVERIFY2(checked >= 5, qPrintable(QString::number(checked)));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    auto *controls = sheet.findChild<QScrollArea *>();
    QVERIFY(controls && controls->widget());
    QVERIFY2(controls->widget()->width() <= controls->viewport()->width(),
             qPrintable(QStringLiteral("the controls need %1, the column has %2")
                            .arg(controls->widget()->width())
                            .arg(controls->viewport()->width())));
}

void TestTextFits::ruleEditor_data()
{
    languageRows("rule editor");
}

// A new rule's editor in the Stream Rules pane at the window's minimum size:
// its menus and labels whole.
void TestTextFits::ruleEditor()
{
    QFETCH(QString, language);
    useLanguage(language);
    SettingsWindow *window = atMinimumSize(m_f->context(), SettingsTab::streamRules);
    QVERIFY(window);
    auto *blank = window->findChild<QAction *>(QStringLiteral("rules-add-blank"));
    QVERIFY(blank);
    blank->trigger();
    QCoreApplication::processEvents();
    QVERIFY(window->findChild<QComboBox *>(QStringLiteral("rule-editor-type")));
    int checked = 0;
    const QStringList cut = cutTexts(window, &checked);
    QVERIFY2(checked >= 5, qPrintable(QString::number(checked)));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TestTextFits::popoverPage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<ContentView::PopoverView>("view");
    QTest::addColumn<bool>("deeper"); // the logs' statistics, a service's page
    QTest::addColumn<bool>("oneService"); // the logs show one service, not all
    using View = ContentView::PopoverView;
    for (const QString &code : allLanguages()) {
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("dashboard")))) << code << View::dashboard << false << true;
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("commands")))) << code << View::commands << false << true;
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("logs")))) << code << View::logs << false << true;
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("logs with statistics")))) << code << View::logs << true << true;
        // The statistics ask for a service first: their longest hint.
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("statistics of all services")))) << code << View::logs << true << false;
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("service page")))) << code << View::dashboard << true << true;
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("timeline")))) << code << View::timeline << false << true;
    }
}

void TestTextFits::popoverPage()
{
    QFETCH(QString, language);
    QFETCH(ContentView::PopoverView, view);
    QFETCH(bool, deeper);
    QFETCH(bool, oneService);
    useLanguage(language);
    DazivState &state = *m_f->delegate.dazivState();
    QList<ServiceConfig> configs;
    for (int i = 0; i < 3; ++i) {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("web %1").arg(i);
        config.port = 3000 + i;
        config.order = i;
        configs.append(config);
    }
    state.config().loadServices(configs);
    state.runs().setRunState(configs.at(0).id, ServiceRunState::running, 4242);
    state.runs().markSpawnedByUs(configs.at(0).id);
    state.runs().setStartedAt(configs.at(0).id, QDateTime::currentDateTimeUtc().addSecs(-3900));
    state.runs().setRunState(configs.at(1).id, ServiceRunState::error);
    PopoverViewState viewState;
    if (oneService)
        viewState.setSelectedLogServiceId(configs.at(0).id);
    ContentView content(state, viewState, m_f->languages, {}, {});
    content.resize(PopoverWindow::collapsedWidth, 580);
    content.show();
    content.setCurrentView(view);
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    QCoreApplication::processEvents();
    if (deeper && view == ContentView::PopoverView::logs) {
        viewState.setExpanded(true);
        content.resize(PopoverWindow::expandedWidth, 580);
    } else if (deeper) {
        auto *dashboard = content.page(view)->findChild<DashboardView *>();
        QVERIFY(dashboard);
        QTest::keyClick(dashboard->list()->card(configs.at(0).id), Qt::Key_Return);
        QVERIFY(dashboard->isShowingDetail());
    }
    QCoreApplication::processEvents();
    int checked = 0;
    const QStringList cut = cutTexts(content.page(view), &checked);
    QVERIFY2(checked >= 1, qPrintable(QString::number(checked)));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TestTextFits::sidebarShowsWholeTitles_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &code : allLanguages())
        QTest::newRow(qPrintable(rowName(code, QStringLiteral("sidebar")))) << code;
}

// Every title of the sidebar is drawn whole within its row at the window's
// minimum size: all its letters, no ellipsis, nothing past the row's edge.
void TestTextFits::sidebarShowsWholeTitles()
{
    QFETCH(QString, language);
    useLanguage(language);
    SettingsWindow::show(m_f->context());
    SettingsWindow *window = SettingsWindow::current();
    window->resize(window->minimumSize());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    // The letters drawn, in any order: runs of either direction on a line
    // come in the order they are placed.
    const auto letters = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        std::sort(text.begin(), text.end());
        return text;
    };
    QStringList cut;
    for (SidebarButton *button : window->view()->sidebar()->buttons()) {
        QVERIFY(button->isVisible());
        const auto [drawn, box] = DrawnText::whole(button);
        const bool inside = box.left() >= -0.5 && box.right() <= button->width() + 0.5 && box.top() >= -0.5
                            && box.bottom() <= button->height() + 0.5;
        if (letters(drawn) != letters(button->text()) || !inside)
            cut.append(QStringLiteral("\"%1\" drawn as \"%2\" in %3×%4 at %5,%6 %7×%8")
                           .arg(button->text(), drawn)
                           .arg(button->width())
                           .arg(button->height())
                           .arg(box.left())
                           .arg(box.top())
                           .arg(box.width())
                           .arg(box.height()));
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

ZORLA_TEST(TestTextFits)
#include "tst_TextFits.moc"
