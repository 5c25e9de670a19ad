/*
 * Tests the bug-report pane: filling its form, sending through SupportEmailService to a
 * FakeBackend on loopback, the alerts after success or failure, the mail fallback and the
 * diagnostic preview. init builds the chain in order: a deployment file pointing every base URL at
 * the backend, then the network manager, user store, auth manager and service, then a private
 * D-Bus session with a file-manager object, and finally the pane. cleanup tears the chain down in
 * reverse, so each object goes before the ones it was built with. Scripts in a temporary bin
 * directory record the arguments given to xdg-email and xdg-open. Expected texts are rebuilt with
 * the same BugReport and DiagnosticBundle functions the pane uses, so the checks concern how the
 * pieces are combined rather than exact wording.
 */
#include "SettingsFixture.h"
#include "common/FileMode.h"
#include "common/PrivateSessionBus.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/FileReveal.h"
#include "settings/general/AppVersion.h"
#include "settings/support/BugReport.h"
#include "settings/support/DiagnosticBundlePreviewSheet.h"
#include "settings/support/ReportBugSettingsTab.h"
#include "state/DazivState.h"
#include "state/LogEntry.h"
#include "support/AnonymousUserStore.h"
#include "support/Deployment.h"
#include "support/DiagnosticBundle.h"
#include "support/FakeBackend.h"
#include "support/FirebaseAuthManager.h"
#include "support/SupportEmailService.h"
#include "widgets/AppStyle.h"
#include "widgets/Palette.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SwitchToggle.h"

#include <QDBusConnection>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using BugReport::IssueCategory;

namespace {

// Written into the deployment file and expected as the mailto address; makePane(false) gives the
// pane an empty address instead.
const QString supportAddress = QStringLiteral("help+desk@example.com");

// The file manager's ShowItems, as a desktop's file manager offers it.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Collects every URI passed to ShowItems across calls, in order; the second argument is
    // ignored.
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

// Reply for the sign-up call; its id token is what the support request must then send as its
// bearer token.
QByteArray signUpReply()
{
    return R"({"idToken":"id-token-1","refreshToken":"refresh-1","expiresIn":"3600","localId":"user-1"})";
}

} // namespace

// The bug-report pane against the real store, the real support request
// service talking to a fake backend on loopback, recording stand-ins for
// xdg-email and xdg-open first on PATH, and a file manager on a private bus.
class TestReportBugPane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void everyTextIsLocalised();
    void sendNeedsNameAddressAndDescription_data();
    void sendNeedsNameAddressAndDescription();
    void messageCarriesStepsOnlyForABug_data();
    void messageCarriesStepsOnlyForABug();
    void bundleGoesInlineBelowTheMailLimit_data();
    void bundleGoesInlineBelowTheMailLimit();
    void aReportGoesOutOnceAndOKClearsIt();
    void stepsOfAnotherTypeStayHiddenAndUnsent();
    void aFailureOffersRetryWithTheFieldsAsTheyAreNow();
    void mailFallbackWithoutDiagnostics();
    void mailFallbackSavesATooLongBundleAndShowsIt();
    void mailFallbackNeedsAMailProgram_data();
    void mailFallbackNeedsAMailProgram();
    void previewShowsTheBundleAsItWasWhenOpened();
    void multiLineFieldsShowTheFocus_data();
    void multiLineFieldsShowTheFocus();

private:
    // A program in the fake PATH that writes its arguments, one a line, to
    // "<name>.args" and exits with `status`.
    void program(const QString &name, int status)
    {
        // The script appends each argument on its own line to <name>.args next to it, so repeated
        // runs add up, and exits with the given status; the path is written inside single quotes.
        const QString path = m_bin + QLatin1Char('/') + name;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                   + QFile::encodeName(m_bin + QLatin1Char('/') + name) + ".args'\nexit "
                   + QByteArray::number(status) + "\n");
        file.close();
        // Without the owner's execute bit the program could not be run from PATH.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }
    QString recorded(const QString &name) const
    {
        QFile file(m_bin + QLatin1Char('/') + name + QStringLiteral(".args"));
        // Gives an empty text when the program never ran, since then no .args file exists.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void makePane(bool withSupportAddress = true);
    void fill(const QString &name, const QString &email, const QString &description)
    {
        m_pane->findChild<QLineEdit *>(QStringLiteral("report-name"))->setText(name);
        m_pane->findChild<QLineEdit *>(QStringLiteral("report-email"))->setText(email);
        m_pane->findChild<QPlainTextEdit *>(QStringLiteral("report-description"))->setPlainText(description);
    }
    QPlainTextEdit *steps() const { return m_pane->findChild<QPlainTextEdit *>(QStringLiteral("report-steps")); }
    void choose(IssueCategory category)
    {
        auto *picker = m_pane->findChild<SegmentedPicker *>(QStringLiteral("report-category"));
        // Picks the segment at the category's position in BugReport::allCategories, so the
        // picker's segments must be in that order.
        picker->segments().at(BugReport::allCategories().indexOf(category))->click();
    }
    void setDiagnostics(bool on) { m_pane->findChild<SwitchToggle *>(QStringLiteral("report-diagnostics"))->setChecked(on); }
    // Makes the send fail with HTTP 500 and a message that later appears in the pane's
    // errorMessage; acceptNextSend sets a successful reply.
    void failNextSend() { m_backend->setReply("/sendSupportEmail", {500, R"({"success":false,"message":"Desk closed"})", {}}); }
    void acceptNextSend() { m_backend->setReply("/sendSupportEmail", {200, R"({"success":true,"ticketId":"T-1"})", {}}); }
    // Sends and waits for the failure alert.
    QMessageBox *sendAndFail()
    {
        failNextSend();
        m_pane->sendButton()->click();
        // Waits up to 30 seconds; returns null on timeout so that press() reports the missing
        // alert.
        if (!QTest::qWaitFor([this] { return m_pane->errorAlert() != nullptr; }, 30000))
            return nullptr;
        return m_pane->errorAlert();
    }
    void press(QMessageBox *alert, const char *button)
    {
        if (!alert)
            QFAIL("no alert");
        // The alert's buttons are found by object name, such as report-retry, report-cancel or
        // report-use-mail.
        alert->findChild<QPushButton *>(QLatin1String(button))->click();
    }
    // The mailto URL handed to the mail program, split into its decoded parts.
    struct Mail {
        QString raw;
        QString address;
        QString subject;
        QString body;
    };
    Mail handedMail(const QString &handler) const
    {
        Mail mail;
        mail.raw = recorded(handler).trimmed();
        // Only unreserved characters and percent escapes are allowed in each part, so any raw &,
        // ?, space or line break in the subject or body makes the match fail and leaves every
        // decoded part empty.
        static const QRegularExpression form(
            QStringLiteral("^mailto:([A-Za-z0-9._~%@-]+)\\?subject=([A-Za-z0-9._~%-]*)&body=([A-Za-z0-9._~%-]*)$"));
        const QRegularExpressionMatch match = form.match(mail.raw);
        if (!match.hasMatch())
            return mail;
        // Each part is decoded as percent-encoded UTF-8, so the comparisons see the text as typed.
        mail.address = QString::fromUtf8(QByteArray::fromPercentEncoding(match.captured(1).toLatin1()));
        mail.subject = QString::fromUtf8(QByteArray::fromPercentEncoding(match.captured(2).toLatin1()));
        mail.body = QString::fromUtf8(QByteArray::fromPercentEncoding(match.captured(3).toLatin1()));
        return mail;
    }
    QString systemInfo() const
    {
        // Built from the current facts with the same functions the pane uses, so the expected mail
        // follows any change to them.
        return DiagnosticBundle::systemInfo(DiagnosticBundle::SystemFacts::current(appVersionString(), appBuildString()));
    }
    QString bundle() const
    {
        // Reads the state's logs at call time; tests take it before acting so that later log
        // entries would show up as a difference.
        return DiagnosticBundle::build(*m_f->delegate.dazivState(),
                                       DiagnosticBundle::SystemFacts::current(appVersionString(), appBuildString()));
    }
    QStringList downloads() const
    {
        // Only plain files in the temporary home's Downloads, where the mail fallback saves a
        // bundle too long for a mail.
        return QDir(m_f->env.root() + QStringLiteral("/Downloads")).entryList(QDir::Files);
    }

    // Destroyed in cleanup in the reverse order of creation, pane first.
    std::unique_ptr<SettingsFixture> m_f;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<FakeFileManager> m_fileManager;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AnonymousUserStore> m_users;
    std::unique_ptr<FirebaseAuthManager> m_auth;
    std::unique_ptr<SupportEmailService> m_service;
    std::unique_ptr<QObject> m_revealContext;
    std::unique_ptr<ReportBugSettingsTab> m_pane;
    QString m_bin;
};

void TestReportBugPane::init()
{
    m_f = std::make_unique<SettingsFixture>();
    m_backend = std::make_unique<FakeBackend>();
    // The sign-up reply must be in place before anything sends, and the first send is set to
    // succeed.
    m_backend->setReply("/v1/accounts:signUp", {200, signUpReply(), {}});
    acceptNextSend();
    const QString deploymentFile = m_f->env.root() + QStringLiteral("/deployment.json");
    QFile file(deploymentFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One base URL serves auth, token and functions alike, so every request of the chain reaches
    // the backend.
    const QString base = m_backend->url({});
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("test-api-key")},
                                         {QStringLiteral("authBaseURL"), base},
                                         {QStringLiteral("tokenBaseURL"), base},
                                         {QStringLiteral("functionsBaseURL"), base},
                                         {QStringLiteral("supportEmail"), supportAddress}})
                   .toJson());
    file.close();
    const Deployment deployment = Deployment::load(deploymentFile, nullptr);
    m_network = std::make_unique<QNetworkAccessManager>();
    m_users = std::make_unique<AnonymousUserStore>(false);
    // A clock giving real UTC time, shared by the auth manager and the service.
    const auto now = [] { return QDateTime::currentDateTimeUtc(); };
    m_auth = std::make_unique<FirebaseAuthManager>(m_network.get(), deployment, m_users.get(), now);
    m_service = std::make_unique<SupportEmailService>(m_network.get(), deployment, m_auth.get(), now);

    // A private bus on which the file-manager object is exported with all its slots and the
    // well-known name is registered, so FileReveal can call ShowItems on it.
    m_bus = std::make_unique<PrivateSessionBus>();
    QVERIFY(m_bus->isValid());
    QDBusConnection server = m_bus->connect();
    m_fileManager = std::make_unique<FakeFileManager>();
    QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), m_fileManager.get(),
                                  QDBusConnection::ExportAllSlots));
    QVERIFY(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    m_revealContext = std::make_unique<QObject>();

    // Both mail programs exist and succeed by default; mailFallbackNeedsAMailProgram replaces them
    // per row.
    m_bin = m_f->env.path("bin");
    program(QStringLiteral("xdg-email"), 0);
    program(QStringLiteral("xdg-open"), 0);
    makePane();
}

void TestReportBugPane::makePane(bool withSupportAddress)
{
    SettingsContext context = m_f->context();
    context.supportEmail = m_service.get();
    context.supportAddress = withSupportAddress ? supportAddress : QString();
    // Each pane gets its own client connection to the private bus; the reveal callback captures it
    // and the shared context object by value.
    QDBusConnection client = m_bus->connect();
    QObject *revealContext = m_revealContext.get();
    context.revealFile = [client, revealContext](const QString &path) { FileReveal::reveal(path, client, revealContext); };
    // The old pane is destroyed before the new one is built, so two panes never exist at once.
    m_pane.reset();
    m_pane = std::make_unique<ReportBugSettingsTab>(context);
    // Shown at a fixed size, so every test sees the same layout.
    m_pane->resize(640, 900);
    m_pane->show();
}

void TestReportBugPane::cleanup()
{
    // The pane goes first, since it holds the service and the reveal callback; the service goes
    // before the auth manager, users and network it was built with, and the bus after the file
    // manager registered on it.
    m_pane.reset();
    m_revealContext.reset();
    m_service.reset();
    m_auth.reset();
    m_users.reset();
    m_network.reset();
    m_fileManager.reset();
    m_bus.reset();
    m_backend.reset();
    m_f.reset();
}

namespace {

// Texts still showing a key ("reportBug.send") name a text the tables lack.
QStringList keysShown(const QWidget *root)
{
    // Gathers labels, button texts, field placeholders and, for a message box, its two texts, and
    // keeps those still holding a dotted key under one of these three prefixes.
    static const QRegularExpression key(QStringLiteral("\\b(reportBug|common|supportEmail)\\.[A-Za-z]+"));
    QStringList shown;
    for (const QLabel *label : root->findChildren<QLabel *>())
        shown << label->text();
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>())
        shown << button->text();
    for (const QLineEdit *field : root->findChildren<QLineEdit *>())
        shown << field->placeholderText();
    if (auto *box = qobject_cast<const QMessageBox *>(root))
        shown << box->text() << box->informativeText();
    return shown.filter(key);
}

} // namespace

void TestReportBugPane::everyTextIsLocalised()
{
    // Walks each surface a user may meet in turn: the form, the failure alert, the success alert
    // after retry, and the preview before and after copying.
    QCOMPARE(keysShown(m_pane.get()), QStringList());
    fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("x"));
    QMessageBox *failed = sendAndFail();
    QVERIFY(failed);
    QCOMPARE(keysShown(failed), QStringList());
    acceptNextSend();
    press(failed, "report-retry");
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);
    QCOMPARE(keysShown(m_pane->successAlert()), QStringList());
    // The first button is OK; the wait makes sure the alert is gone before the preview opens.
    m_pane->successAlert()->buttons().constFirst()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->successAlert(), 30000);
    m_pane->presentPreview();
    QVERIFY(m_pane->presentedPreview());
    QCOMPARE(keysShown(m_pane->presentedPreview()), QStringList());
    m_pane->presentedPreview()->copyToClipboard();
    QCOMPARE(keysShown(m_pane->presentedPreview()), QStringList());
}

void TestReportBugPane::sendNeedsNameAddressAndDescription_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("enabled");
    // Send needs a non-blank name, an email containing @ and a non-blank description; "@" alone
    // passes, and " @ " passes because the address is not trimmed.
    QTest::newRow("complete") << "Ada" << "ada@example.com" << "It broke." << true;
    QTest::newRow("an at sign alone is an address") << "Ada" << "@" << "It broke." << true;
    QTest::newRow("an address is not trimmed") << "Ada" << " @ " << "x" << true;
    QTest::newRow("no at sign") << "Ada" << "ada.example.com" << "It broke." << false;
    QTest::newRow("name of spaces") << "   " << "a@b" << "It broke." << false;
    // No-break spaces, ideographic spaces and tabs count as blank in a name, just as ASCII spaces
    // do.
    QTest::newRow("name of no-break and ideographic spaces") << QStringLiteral("\u00a0\u3000\t") << "a@b" << "x" << false;
    QTest::newRow("description of spaces and tabs") << "Ada" << "a@b" << " \t \t" << false;
    // A description of line breaks only counts as text, while one of spaces and tabs does not.
    QTest::newRow("description of line breaks counts") << "Ada" << "a@b" << "\n\n" << true;
    QTest::newRow("empty") << "" << "" << "" << false;
}

void TestReportBugPane::sendNeedsNameAddressAndDescription()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, description);
    QFETCH(bool, enabled);
    fill(name, email, description);
    QCOMPARE(m_pane->sendButton()->isEnabled(), enabled);
    QCOMPARE(m_pane->sendButton()->text(), localized(QStringLiteral("reportBug.send")));
}

void TestReportBugPane::messageCarriesStepsOnlyForABug_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("tail");
    // Steps follow the description only for a bug with non-blank steps; a question drops its steps
    // even when some were typed.
    QTest::newRow("bug with steps") << int(IssueCategory::bug) << "1. open\n2. crash"
                                    << "Description:\n it broke \n\nSteps to reproduce:\n1. open\n2. crash\n";
    QTest::newRow("bug, steps of spaces") << int(IssueCategory::bug) << " \t " << "Description:\n it broke \n";
    QTest::newRow("question with steps typed") << int(IssueCategory::question) << "1. open"
                                               << "Description:\n it broke \n";
}

void TestReportBugPane::messageCarriesStepsOnlyForABug()
{
    QFETCH(int, category);
    QFETCH(QString, steps);
    QFETCH(QString, tail);
    BugReport::Report report;
    report.category = IssueCategory(category);
    report.userName = QStringLiteral(" Ada ");
    report.userEmail = QStringLiteral("ada@example.com");
    // The description keeps its outer spaces too, as the " it broke " lines in the expected tails
    // show.
    report.descriptionText = QStringLiteral(" it broke ");
    report.stepsText = steps;
    // Name and address as typed; one empty line after the type.
    QCOMPARE(BugReport::composeMessage(report), QStringLiteral("From:  Ada  <ada@example.com>\nType: ")
                                                    + BugReport::title(report.category) + QStringLiteral("\n\n") + tail);
}

void TestReportBugPane::bundleGoesInlineBelowTheMailLimit_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("inlined");
    // missing is how many characters the mail falls short of the limit: one under is inlined,
    // exactly at the limit it is not.
    QTest::newRow("3499 characters") << 1 << true;
    QTest::newRow("3500 characters") << 0 << false;
}

void TestReportBugPane::bundleGoesInlineBelowTheMailLimit()
{
    QFETCH(int, missing);
    QFETCH(bool, inlined);
    BugReport::Report report;
    report.userName = QStringLiteral("Ada");
    report.userEmail = QStringLiteral("a@b");
    report.descriptionText = QStringLiteral("x");
    const QString info = QStringLiteral("Zorla Varuv: 1 (build 2)");
    const QString body = BugReport::composeMessage(report) + QStringLiteral("\n\n---\n") + info;
    // The mail is body, two line breaks and the bundle, so the bundle gets the limit minus the
    // body, minus those two breaks, minus missing characters.
    const qsizetype bundleCharacters = BugReport::mailInlineLimit - missing - body.size() - 2;
    // Counted as the user sees them: each "é" is two code units, one character.
    const QString bundle = QStringLiteral("e\u0301").repeated(bundleCharacters);
    // Starts true so the inlined row shows that mailBody sets it to false.
    bool tooLong = true;
    const QString mail = BugReport::mailBody(report, info, bundle, &tooLong);
    QCOMPARE(tooLong, !inlined);
    // An inlined bundle follows two line breaks; a bundle that is too long leaves the body alone.
    QCOMPARE(mail, inlined ? body + QStringLiteral("\n\n") + bundle : body);
}

void TestReportBugPane::aReportGoesOutOnceAndOKClearsIt()
{
    // Padded name and address show that the request trims them while the form keeps them.
    fill(QStringLiteral(" \tAda Lovelace "), QStringLiteral(" ada@example.com "), QStringLiteral("The tray icon vanishes."));
    steps()->setPlainText(QStringLiteral("1. Quit\n2. Start"));
    m_pane->sendButton()->click();
    QVERIFY(m_pane->isSubmitting());
    QVERIFY(!m_pane->sendButton()->isEnabled());
    QCOMPARE(m_pane->sendButton()->text(), localized(QStringLiteral("reportBug.sending")));
    // The backend count of 1 below shows this call was ignored.
    m_pane->submit(); // a second press while the first runs does nothing
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);
    QVERIFY(!m_pane->isSubmitting());
    QCOMPARE(m_backend->count("/sendSupportEmail"), 1);
    const FakeBackend::Request *sent = nullptr;
    for (const FakeBackend::Request &request : m_backend->requests()) {
        if (request.target == "/sendSupportEmail")
            sent = &request;
    }
    QVERIFY(sent);
    QCOMPARE(sent->method, QByteArray("POST"));
    // The token from the sign-up reply in init goes out as the bearer token.
    QCOMPARE(sent->headers.value("authorization"), QByteArray("Bearer id-token-1"));
    const QJsonObject body = QJsonDocument::fromJson(sent->body).object();
    QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
    // The reason is the category title in brackets, then the app name and "v" with the version.
    QCOMPARE(body.value(QStringLiteral("reason")).toString(),
             QStringLiteral("[") + BugReport::title(IssueCategory::bug) + QStringLiteral("] Zorla Varuv v") + appVersionString());
    QCOMPARE(body.value(QStringLiteral("message")).toString(), BugReport::composeMessage(m_pane->report()));
    QVERIFY(body.value(QStringLiteral("message")).toString().contains(QStringLiteral("Steps to reproduce:\n1. Quit")));
    // Diagnostics are on by default, so the bundle is sent; its first line marks it.
    QVERIFY(body.value(QStringLiteral("diagnosticInfo")).toString().startsWith(QStringLiteral("=== Zorla Varuv diagnostic bundle ===\n")));
    QCOMPARE(m_pane->successAlert()->informativeText(), localized(QStringLiteral("reportBug.sentMessage")));

    // The category is changed before OK, yet after OK it reads bug again, so OK resets it.
    choose(IssueCategory::question);
    m_pane->successAlert()->buttons().constFirst()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->successAlert(), 30000);
    const BugReport::Report after = m_pane->report();
    // OK clears description and steps but keeps name, address and diagnostics; Send stays disabled
    // because the description is empty.
    QCOMPARE(after.descriptionText, QString());
    QCOMPARE(after.stepsText, QString());
    QCOMPARE(after.category, IssueCategory::bug);
    QCOMPARE(after.userName, QStringLiteral(" \tAda Lovelace "));
    QCOMPARE(after.userEmail, QStringLiteral(" ada@example.com "));
    QVERIFY(after.includeDiagnostics);
    QVERIFY(!m_pane->sendButton()->isEnabled());
}

void TestReportBugPane::stepsOfAnotherTypeStayHiddenAndUnsent()
{
    fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("More colours"));
    setDiagnostics(false);
    steps()->setPlainText(QStringLiteral("1. look"));
    choose(IssueCategory::feature);
    // Either check passes: the steps field itself or one of its parents is hidden for a non-bug
    // category.
    QVERIFY(steps()->isHidden() || !steps()->isVisibleTo(m_pane.get()));
    m_pane->sendButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);
    const QJsonObject body = QJsonDocument::fromJson(m_backend->requests().constLast().body).object();
    QVERIFY(!body.value(QStringLiteral("message")).toString().contains(QStringLiteral("1. look")));
    // With diagnostics off, the request carries no diagnosticInfo key at all.
    QVERIFY(!body.contains(QStringLiteral("diagnosticInfo")));
    // Back to bug before OK: the steps are still there.
    choose(IssueCategory::bug);
    QVERIFY(steps()->isVisibleTo(m_pane.get()));
    QCOMPARE(steps()->toPlainText(), QStringLiteral("1. look"));
}

void TestReportBugPane::aFailureOffersRetryWithTheFieldsAsTheyAreNow()
{
    fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("first"));
    QMessageBox *alert = sendAndFail();
    QVERIFY(alert);
    QVERIFY(!m_pane->isSubmitting());
    // The backend's message reaches the pane's error message, which the alert shows as its
    // informative text.
    QVERIFY(m_pane->errorMessage().contains(QStringLiteral("Desk closed")));
    QCOMPARE(alert->informativeText(), m_pane->errorMessage());
    QCOMPARE(alert->text(), localized(QStringLiteral("reportBug.failedToSend")));

    // Cancel changes nothing.
    press(alert, "report-cancel");
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->errorAlert(), 30000);
    QCOMPARE(m_pane->report().descriptionText, QStringLiteral("first"));
    // Only the one failed request: Cancel sent nothing more.
    QCOMPARE(m_backend->count("/sendSupportEmail"), 1);

    alert = sendAndFail();
    QVERIFY(alert);
    // Edited while the alert is up; Retry must read the fields anew, so the third request carries
    // "second".
    m_pane->findChild<QPlainTextEdit *>(QStringLiteral("report-description"))->setPlainText(QStringLiteral("second"));
    acceptNextSend();
    press(alert, "report-retry");
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);
    QCOMPARE(m_backend->count("/sendSupportEmail"), 3);
    const QJsonObject body = QJsonDocument::fromJson(m_backend->requests().constLast().body).object();
    QVERIFY(body.value(QStringLiteral("message")).toString().contains(QStringLiteral("Description:\nsecond\n")));
}

void TestReportBugPane::mailFallbackWithoutDiagnostics()
{
    // Name and description hold &, %, =, ?, +, quotes, # and a line break, all of which the mailto
    // must percent-encode for handedMail's pattern to match.
    fill(QStringLiteral("Zoë & Co"), QStringLiteral("z@b"), QStringLiteral("50% of lines: a=b&c=d?\n+ \"quoted\" #tag"));
    setDiagnostics(false);
    // sendAndFail returns the failure alert, whose use-mail button starts the fallback.
    press(sendAndFail(), "report-use-mail");
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);
    QVERIFY(m_pane->usedFallback());
    QCOMPARE(m_pane->successAlert()->informativeText(), localized(QStringLiteral("reportBug.fallbackMessage")));
    const Mail mail = handedMail(QStringLiteral("xdg-email"));
    QVERIFY2(!mail.address.isEmpty(), qPrintable(mail.raw));
    QCOMPARE(mail.address, supportAddress);
    QCOMPARE(mail.subject, BugReport::subject(IssueCategory::bug, appVersionString()));
    QCOMPARE(mail.body, BugReport::composeMessage(m_pane->report()) + QStringLiteral("\n\n---\n") + systemInfo());
    // Without diagnostics the mail needs no saved file, so nothing is opened and nothing is
    // written to Downloads.
    QCOMPARE(recorded(QStringLiteral("xdg-open")), QString());
    QCOMPARE(downloads(), QStringList());
    // The fallback sends nothing to the service.
    QCOMPARE(m_backend->count("/sendSupportEmail"), 1);

    // The next accepted send says so, not the fallback's text.
    m_pane->successAlert()->buttons().constFirst()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->successAlert(), 30000);
    fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("again"));
    acceptNextSend();
    m_pane->sendButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);
    QVERIFY(!m_pane->usedFallback());
    QCOMPARE(m_pane->successAlert()->informativeText(), localized(QStringLiteral("reportBug.sentMessage")));
}

void TestReportBugPane::mailFallbackSavesATooLongBundleAndShowsIt()
{
    // Thirty long log lines make a bundle far beyond what a mail takes.
    LogStore &logs = m_f->delegate.dazivState()->logs();
    // Each message is "line N " plus 190 x's, 197 or 198 characters, so the 30 messages alone come
    // to 10×197 + 20×198 = 5930 characters.
    for (int i = 0; i < 30; ++i) {
        LogEntry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = QDateTime::currentDateTime();
        entry.message = QStringLiteral("line %1 ").arg(i) + QString(190, QLatin1Char('x'));
        logs.appendLogEntry(entry);
    }
    fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("Slow start"));
    // Taken before the send: the bundle the fallback must save.
    const QString expectedBundle = bundle();
    press(sendAndFail(), "report-use-mail");
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);

    const QStringList files = downloads();
    QCOMPARE(files.size(), 1);
    QVERIFY(files.constFirst().startsWith(QStringLiteral("ZorlaDaziv-diagnostic-")));
    const QString path = m_f->env.root() + QStringLiteral("/Downloads/") + files.constFirst();
    // The saved bundle can be read and written by its owner only.
    QCOMPARE(fileModeOf(path), 0600);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), expectedBundle);

    const Mail mail = handedMail(QStringLiteral("xdg-email"));
    // In place of the bundle itself, the mail carries the system info, the saved path and a
    // request to attach the file.
    QCOMPARE(mail.body, BugReport::composeMessage(m_pane->report()) + QStringLiteral("\n\n---\n") + systemInfo()
                            + QStringLiteral("\n\nDiagnostic bundle saved to:\n") + path
                            + QStringLiteral("\n\nPlease attach this file to the email before sending."));
    // The file manager on the private bus is asked to show exactly that file, given as a file URL.
    QTRY_COMPARE_WITH_TIMEOUT(m_fileManager->shown, QStringList{QUrl::fromLocalFile(path).toString()}, 30000);
}

void TestReportBugPane::mailFallbackNeedsAMailProgram_data()
{
    QTest::addColumn<int>("emailStatus"); // -1: no xdg-email at all
    QTest::addColumn<int>("openStatus");  // -1: no xdg-open at all
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("taken");
    // xdg-email is tried first; when it exits non-zero or is missing, xdg-open gets the mailto
    // URL.
    QTest::newRow("xdg-email fails, xdg-open takes it") << 3 << 0 << true << true;
    QTest::newRow("no xdg-email, xdg-open takes it") << -1 << 0 << true << true;
    QTest::newRow("both fail") << 4 << 4 << true << false;
    QTest::newRow("neither is there") << -1 << -1 << true << false;
    // Without a support address no program takes the mail, even though both would succeed.
    QTest::newRow("no support address") << 0 << 0 << false << false;
}

void TestReportBugPane::mailFallbackNeedsAMailProgram()
{
    QFETCH(int, emailStatus);
    QFETCH(int, openStatus);
    QFETCH(bool, address);
    QFETCH(bool, taken);
    // Both programs are removed and written again per row; -1 leaves that one absent.
    QFile::remove(m_bin + QStringLiteral("/xdg-email"));
    QFile::remove(m_bin + QStringLiteral("/xdg-open"));
    if (emailStatus >= 0)
        program(QStringLiteral("xdg-email"), emailStatus);
    if (openStatus >= 0)
        program(QStringLiteral("xdg-open"), openStatus);
    // Rebuilt so the pane takes this row's support address.
    makePane(address);
    fill(QStringLiteral("Ada"), QStringLiteral("a@b"), QStringLiteral("kept"));
    setDiagnostics(false);
    QSignalSpy handed(m_pane.get(), &ReportBugSettingsTab::mailHandedOver);
    press(sendAndFail(), "report-use-mail");
    if (taken) {
        QTRY_VERIFY_WITH_TIMEOUT(m_pane->successAlert(), 30000);
        QVERIFY(m_pane->usedFallback());
        QCOMPARE(handedMail(QStringLiteral("xdg-open")).address, supportAddress);
        return;
    }
    // With an address, the pane emits mailHandedOver once even when no program took the mail.
    if (address)
        QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 30000);
    // Told so, with everything typed still there and the way back open.
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->errorAlert(), 30000);
    // The alert says the mail failed, and the fields, the Send button and the fallback state stay
    // as they were.
    QCOMPARE(m_pane->errorAlert()->informativeText(), localized(QStringLiteral("reportBug.mailFailed")));
    QVERIFY(!m_pane->successAlert());
    QVERIFY(!m_pane->usedFallback());
    QCOMPARE(m_pane->report().descriptionText, QStringLiteral("kept"));
    QVERIFY(m_pane->sendButton()->isEnabled());
}

void TestReportBugPane::previewShowsTheBundleAsItWasWhenOpened()
{
    auto *previewButton = m_pane->findChild<QPushButton *>(QStringLiteral("report-preview"));
    QVERIFY(previewButton->isVisible());
    // The expected bundle as it stands before the preview opens.
    const QString expected = bundle();
    previewButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->presentedPreview() && m_pane->presentedPreview()->isVisible(), 30000);
    QCOMPARE(m_pane->presentedPreview()->textView()->toPlainText(), expected);
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTime();
    entry.message = QStringLiteral("after the preview opened");
    m_f->delegate.dazivState()->logs().appendLogEntry(entry);
    // A log entry added after opening leaves the preview's text unchanged, so the preview holds a
    // snapshot.
    QCOMPARE(m_pane->presentedPreview()->bundleText(), expected);
    m_pane->presentedPreview()->closeButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->presentedPreview(), 30000);
    setDiagnostics(false);
    // Turning diagnostics off hides the preview button.
    QVERIFY(!previewButton->isVisible());
}

void TestReportBugPane::multiLineFieldsShowTheFocus_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("field");
    // Four rows: each multi-line field in the light and in the dark palette.
    for (const bool dark : {false, true}) {
        for (const char *field : {"report-description", "report-steps"})
            QTest::addRow("%s %s", dark ? "dark" : "light", field) << dark << QString::fromLatin1(field);
    }
}

// A multi-line field of the form shows that it has the focus as the
// one-line fields do: a ring in the accent colour runs around it while it
// has the focus, and none without, in either appearance.
void TestReportBugPane::multiLineFieldsShowTheFocus()
{
    QFETCH(bool, dark);
    QFETCH(QString, field);
    m_pane->setPalette(dark ? AppStyle::darkPalette() : AppStyle::lightPalette());
    m_pane->activateWindow();
    // The window must be active for setFocus to give a widget the focus.
    QVERIFY(QTest::qWaitForWindowActive(m_pane.get()));
    auto *name = m_pane->findChild<QLineEdit *>(QStringLiteral("report-name"));
    auto *editor = m_pane->findChild<QPlainTextEdit *>(field);
    QVERIFY(name && editor && editor->isVisible());
    // The ring is drawn on the field's parent frame, so that frame is grabbed and the accent
    // colour is taken from its palette.
    QWidget *frame = editor->parentWidget();
    const QColor accent = SystemColors::accent(frame->palette());
    // Whether both edges beside the field are in the accent along most of it.
    const auto ringed = [&] {
        const QImage image = frame->grab().toImage();
        const auto near = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as accent when its red, green and blue differences add up to less
            // than 90.
            return qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 90;
        };
        const int right = image.width() - 1;
        int rows = 0;
        int accented = 0;
        // Eight rows at the top and bottom are skipped, which keeps the corners out of the count;
        // for a grab 100 pixels high that leaves 84 rows, and at least 43 must show the accent on
        // both edges.
        for (int y = 8; y < image.height() - 8; ++y) {
            ++rows;
            // Either of the two outermost columns counts on each side.
            accented += (near(0, y) || near(1, y)) && (near(right, y) || near(right - 1, y)) ? 1 : 0;
        }
        return 2 * accented > rows;
    };
    // Focus moves as by the Tab key, first to the one-line name field, where the multi-line frame
    // must show no ring.
    name->setFocus(Qt::TabFocusReason);
    QVERIFY(!ringed());
    editor->setFocus(Qt::TabFocusReason);
    QVERIFY(editor->hasFocus());
    QVERIFY(ringed());
    name->setFocus(Qt::TabFocusReason);
    QVERIFY(!ringed());
}

// Only the stand-ins: the machine's own mail programs are out of sight.
ZORLA_TEST_WITH(TestReportBugPane, {"PATH", QStringLiteral("{home}/bin")})
#include "tst_ReportBugPane.moc"
