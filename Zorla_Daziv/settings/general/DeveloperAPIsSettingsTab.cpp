/*
 * Builds the settings pane that switches the local HTTP APIs on and off, edits their port, tests
 * the running server, offers the assistant prompts and shows the access token. Each switch and the
 * port are written straight to app settings, then handed to the context's applyApiSettings
 * callback. After that, refresh() recomputes the base URL, the hint and which buttons are enabled
 * from the stored port and the switches. The test, the copied URL and the prompts use the stored
 * port, never the draft typed in the field. Every member refresh() touches is created before its
 * first call at the end of the constructor.
 */
#include "settings/general/DeveloperAPIsSettingsTab.h"

#include "api/ApiToken.h"
#include "api/ZorlaAPIServer.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "settings/CopyConfirmation.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "settings/general/AssistantPrompts.h"
#include "settings/general/PromptViewerSheet.h"
#include "widgets/Announcement.h"
#include "widgets/Divider.h"
#include "widgets/FlowLayout.h"
#include "widgets/LeftToRight.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/SwitchToggle.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolLabel.h"
#include "widgets/SymbolPushButton.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A group of routes as the sentences name it ("/v1/logs/*"), whole and in
// its own order inside a right-to-left sentence.
QString route(const char *group)
{
    return LeftToRight::isolated(QStringLiteral("/v1/") + QLatin1String(group) + QStringLiteral("/*"));
}

// The box under the base URL that holds the last test's line, tinted green
// for a success and red otherwise.
class ResultBox : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by showTestResult before it asks for a repaint; paintEvent reads it on each paint.
    bool success = false;

protected:
    // Paints only the background, a rounded rectangle of radius 4 over the whole widget at 8%
    // opacity; the result label laid out inside draws the text.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, (success ? Palette::green() : Palette::red()).withAlpha(0.08).resolve(this));
    }
};

// Any value other than management picks the logs prompt; promptTitle and promptName below make the
// same two-way choice.
QString promptText(DeveloperAPIsSettingsTab::Prompt prompt)
{
    return prompt == DeveloperAPIsSettingsTab::Prompt::management ? AssistantPrompts::managementAPIPrompt()
                                                                  : AssistantPrompts::logsAPIPrompt();
}

QString promptTitle(DeveloperAPIsSettingsTab::Prompt prompt)
{
    return localized(prompt == DeveloperAPIsSettingsTab::Prompt::management
                         ? QStringLiteral("developerAPIs.promptManagementTitle")
                         : QStringLiteral("developerAPIs.promptLogsTitle"));
}

// The suffix of the chips' object names, as in api-view-prompt-manage.
QString promptName(DeveloperAPIsSettingsTab::Prompt prompt)
{
    return prompt == DeveloperAPIsSettingsTab::Prompt::management ? QStringLiteral("manage") : QStringLiteral("logs");
}

// Shared metrics for the small prompt chips; only the leading symbol and the two colour functions
// differ between the view and copy looks. The colours are functions of the widget so they can be
// resolved against its palette.
PillButton::Look chipLook(const QString &symbol, std::function<QColor(const QWidget *)> background,
                          std::function<QColor(const QWidget *)> foreground)
{
    PillButton::Look look;
    look.leading = symbol;
    look.leadingPixelSize = 9;
    look.textPixelSize = 10;
    look.spacing = 3;
    look.padding = QMargins(8, 3, 8, 3);
    look.background = std::move(background);
    look.foreground = std::move(foreground);
    return look;
}

PillButton::Look viewLook()
{
    return chipLook(QStringLiteral("eye"), [](const QWidget *w) { return Palette::blue().withAlpha(0.12).resolve(w); },
                    [](const QWidget *w) { return Palette::blue().resolve(w); });
}

// The copy chip's two states: a green check mark while a copy is being confirmed, otherwise a grey
// copy symbol with secondary text. showPromptChip switches between them.
PillButton::Look copyLook(bool copied)
{
    if (copied) {
        return chipLook(QStringLiteral("checkmark"),
                        [](const QWidget *w) { return Palette::green().withAlpha(0.15).resolve(w); },
                        [](const QWidget *w) { return Palette::green().resolve(w); });
    }
    return chipLook(QStringLiteral("doc.on.doc"),
                    [](const QWidget *) {
                        // This background ignores the widget and its palette and uses the system
                        // grey at 15% alpha.
                        QColor grey = SystemColors::gray();
                        grey.setAlphaF(0.15f);
                        return grey;
                    },
                    [](const QWidget *w) { return SystemColors::secondary(w->palette()); });
}

} // namespace

DeveloperAPIsSettingsTab::DeveloperAPIsSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPane(parent)
    , m_context(context)
    , m_network(new QNetworkAccessManager(this))
    , m_manageCopied(new CopyConfirmation(this))
    , m_logsCopied(new CopyConfirmation(this))
{
    // The test talks to this machine; a proxy from the environment must not
    // stand in between.
    m_network->setProxy(QNetworkProxy::NoProxy);

    // The pane's column holds the title, then the API section, then the token section.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SettingsLabel(localized(QStringLiteral("developerAPIs.title")), SettingsFonts::title2(this),
                                        SettingsLabel::primary(), this));

    auto *section = new SettingsSection({}, this);
    auto *subtitle = new SettingsLabel(localized(QStringLiteral("developerAPIs.subtitle")), SettingsFonts::caption(this),
                                       SettingsLabel::secondary(), section);
    subtitle->setWordWrap(true);
    section->addWidget(subtitle);
    // One card per API preference. Only the management and logs cards get prompt chips; the remote
    // card passes no prompt. Each description is filled with the route groups its sentence names.
    section->addWidget(card(Preferences::apiManageEnabled, QStringLiteral("wand.and.stars"), localized(QStringLiteral("developerAPIs.managementAPI.name")),
                            localized(QStringLiteral("developerAPIs.managementAPI.description"), {route("manage")}), Prompt::management));
    section->addWidget(new Divider(Qt::Horizontal, section));
    section->addWidget(card(Preferences::apiLogsEnabled, QStringLiteral("text.append"), localized(QStringLiteral("developerAPIs.logsAPI.name")),
                            localized(QStringLiteral("developerAPIs.logsAPI.description"), {route("logs")}), Prompt::logs));
    section->addWidget(new Divider(Qt::Horizontal, section));
    section->addWidget(card(Preferences::apiRemoteEnabled, QStringLiteral("display.2"), localized(QStringLiteral("developerAPIs.remoteAPI.name")),
                            localized(QStringLiteral("developerAPIs.remoteAPI.description"), {route("remote"), route("network")}),
                            std::nullopt));
    section->addWidget(new Divider(Qt::Horizontal, section));
    // portRow and baseURLRow create m_port, m_apply, m_portError, m_baseURL and m_test, which
    // refresh() needs.
    section->addWidget(portRow());
    section->addWidget(baseURLRow());

    // Hidden until the first test ends; showTestResult fills and shows it.
    m_resultBox = new ResultBox(section);
    m_resultBox->setObjectName(QStringLiteral("api-test-box"));
    auto *resultRow = new QHBoxLayout(m_resultBox);
    resultRow->setContentsMargins(6, 6, 6, 6);
    m_result = new SettingsLabel({}, SettingsFonts::mono(10), SettingsLabel::primary(), m_resultBox);
    m_result->setObjectName(QStringLiteral("api-test-result"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultRow->addWidget(m_result, 1);
    m_resultBox->hide();
    section->addWidget(m_resultBox);

    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(4);
    hintRow->addWidget(new SymbolLabel(QStringLiteral("info.circle"), 10,
                                       [](const QWidget *w) { return SystemColors::tertiary(w->palette()); }, section),
                       0, Qt::AlignTop);
    m_hint = new SettingsLabel({}, SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), section);
    m_hint->setObjectName(QStringLiteral("api-openapi-hint"));
    m_hint->setWordWrap(true);
    hintRow->addWidget(m_hint, 1);
    section->addLayout(hintRow);
    column->addWidget(section);
    column->addWidget(tokenSection());

    // Each copy confirmation reports when its state flips, and each flip restyles the matching
    // copy chip; copyPrompt starts them.
    connect(m_manageCopied, &CopyConfirmation::changed, this, [this](bool on) { showPromptChip(Prompt::management, on); });
    connect(m_logsCopied, &CopyConfirmation::changed, this, [this](bool on) { showPromptChip(Prompt::logs, on); });
    // The first refresh comes once every label and button it touches exists. Setting the toggles
    // and the port text during construction does not call it, because their signals are connected
    // after their values are set.
    refresh();
}

// Builds one API card: a switch bound to a boolean preference, its description, and, for a prompt
// card, the view and copy chips. Object names use the preference key after its first dot, so a key
// a.b gives api-switch-b and api-description-b.
QWidget *DeveloperAPIsSettingsTab::card(const Preference<bool> &preference, const QString &symbol, const QString &name,
                                        const QString &description, std::optional<Prompt> prompt)
{
    auto *card = new QWidget(this);
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(6);
    auto *toggle = new SwitchToggle(name, card);
    toggle->setObjectName(QStringLiteral("api-switch-") + preference.key().section(QLatin1Char('.'), 1));
    toggle->setSymbol(symbol, 11);
    toggle->setFont(SettingsFonts::sized(this, 12, QFont::DemiBold));
    // The starting state is set before toggled is connected, so building the card stores nothing.
    toggle->setChecked(AppSettings::value(preference));
    toggle->setAccessibleDescription(description);
    // preference is captured by reference and read on every toggle, so it must outlive the tab;
    // the constructor passes the Preferences objects themselves.
    connect(toggle, &QAbstractButton::toggled, this, [this, &preference](bool on) { switchChanged(preference, on); });
    // refresh() scans m_switches to decide whether Test is enabled.
    m_switches.append(toggle);
    lines->addWidget(toggle, 0, Qt::AlignLeft);
    auto *text = new SettingsLabel(description, SettingsFonts::sized(this, 10), SettingsLabel::tertiary(), card);
    text->setObjectName(QStringLiteral("api-description-") + preference.key().section(QLatin1Char('.'), 1));
    text->setWordWrap(true);
    lines->addWidget(text);
    if (prompt) {
        auto *chips = new QHBoxLayout;
        chips->setSpacing(6);
        auto *view = new PillButton(localized(QStringLiteral("developerAPIs.viewPrompt")), viewLook(), card);
        view->setObjectName(QStringLiteral("api-view-prompt-") + promptName(*prompt));
        // The accessible name is the label, a colon and a space, then the card name;
        // showPromptChip later splits on that separator to rebuild it.
        view->setAccessibleName(view->label() + QStringLiteral(": ") + name);
        view->setFocusPolicy(Qt::StrongFocus);
        connect(view, &QToolButton::clicked, this, [this, p = *prompt] { presentPrompt(p); });
        chips->addWidget(view);
        auto *copy = new PillButton(localized(QStringLiteral("developerAPIs.copyPrompt")), copyLook(false), card);
        copy->setObjectName(QStringLiteral("api-copy-prompt-") + promptName(*prompt));
        copy->setAccessibleName(copy->label() + QStringLiteral(": ") + name);
        copy->setFocusPolicy(Qt::StrongFocus);
        connect(copy, &QToolButton::clicked, this, [this, p = *prompt] { copyPrompt(p); });
        chips->addWidget(copy);
        chips->addStretch();
        (*prompt == Prompt::management ? m_manageCopyChip : m_logsCopyChip) = copy;
        lines->addLayout(chips);
    }
    return card;
}

// Builds the port edit box with its Apply button and error label, wrapped in a labelled settings
// field whose buddy is the edit box.
QWidget *DeveloperAPIsSettingsTab::portRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("api-port"));
    // The placeholder shows the server's default port while the field is empty.
    m_port->setPlaceholderText(QString::number(ZorlaAPIServer::defaultPort));
    m_port->setFont(SettingsFonts::mono(12));
    m_port->setFixedWidth(80);
    // Filled before textChanged is connected, so this does not run refresh() while m_baseURL and
    // m_test are still null.
    m_port->setText(QString::number(storedPort()));
    row->addWidget(m_port);
    m_apply = new QPushButton(localized(QStringLiteral("developerAPIs.apply")), this);
    m_apply->setObjectName(QStringLiteral("api-apply"));
    connect(m_apply, &QPushButton::clicked, this, &DeveloperAPIsSettingsTab::applyPort);
    row->addWidget(m_apply);
    // Shown only by applyPort for a number out of range; any edit hides it again.
    m_portError = new SettingsLabel(localized(QStringLiteral("developerAPIs.portRange")), SettingsFonts::caption(this),
                                    [](const QPalette &p) { return Palette::red().resolve(p); }, this);
    m_portError->setObjectName(QStringLiteral("api-port-error"));
    m_portError->hide();
    row->addWidget(m_portError);
    row->addStretch();
    // Every edit re-runs refresh(), which enables Apply only for a whole number different from the
    // stored port.
    connect(m_port, &QLineEdit::textChanged, this, [this] {
        m_portError->hide();
        refresh();
    });
    // Return applies, as the button would.
    connect(m_port, &QLineEdit::returnPressed, this, [this] {
        // The enabled check keeps Return from applying unparsable text or the port already stored.
        if (m_apply->isEnabled())
            applyPort();
    });
    auto *field = new SettingsField(localized(QStringLiteral("developerAPIs.port")), row, this);
    field->setBuddy(m_port);
    return field;
}

// Builds the row with the base URL, its copy button and the Test button; refresh() fills the URL
// text and decides whether Test is enabled.
QWidget *DeveloperAPIsSettingsTab::baseURLRow()
{
    auto *panel = new QWidget(this);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(QStringLiteral("link"), 10,
                                   [](const QWidget *w) { return SystemColors::tertiary(w->palette()); }, panel));
    m_baseURL = new SettingsLabel({}, SettingsFonts::mono(11), SettingsLabel::secondary(), panel);
    m_baseURL->setObjectName(QStringLiteral("api-base-url"));
    m_baseURL->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(m_baseURL);
    auto *copy = SymbolButton::tight(QStringLiteral("doc.on.doc"), 10, localized(QStringLiteral("service.copyURL")), panel);
    copy->setObjectName(QStringLiteral("api-copy-url"));
    connect(copy, &QToolButton::clicked, this, &DeveloperAPIsSettingsTab::copyBaseURL);
    row->addWidget(copy);
    row->addStretch();
    m_test = new SymbolPushButton(QStringLiteral("checkmark.circle"), localized(QStringLiteral("developerAPIs.test")), panel);
    m_test->setObjectName(QStringLiteral("api-test"));
    connect(m_test, &QPushButton::clicked, this, &DeveloperAPIsSettingsTab::testAPI);
    row->addWidget(m_test);
    return panel;
}

// Builds the token section: the masked token field, the show/hide, copy and renew buttons, and a
// problem line shown while no token is available.
QWidget *DeveloperAPIsSettingsTab::tokenSection()
{
    auto *section = new SettingsSection(localized(QStringLiteral("developerAPIs.token.title")), this);
    auto *description = new SettingsLabel(localized(QStringLiteral("developerAPIs.token.description")),
                                          SettingsFonts::caption(this), SettingsLabel::secondary(), section);
    description->setWordWrap(true);
    section->addWidget(description);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_token = new QLineEdit(section);
    m_token->setObjectName(QStringLiteral("api-token"));
    // Read-only; the token changes only through renewal.
    m_token->setReadOnly(true);
    m_token->setFont(SettingsFonts::mono(11));
    m_token->setAccessibleName(localized(QStringLiteral("developerAPIs.token.title")));
    row->addWidget(m_token, 1);
    // The buttons beside the token, wrapped under one another where a
    // language's labels run long.
    auto *buttons = new QWidget(section);
    auto *buttonFlow = new FlowLayout(6, buttons);
    row->addWidget(buttons, 0, Qt::AlignTop);
    m_tokenShow = new QPushButton(buttons);
    m_tokenShow->setObjectName(QStringLiteral("api-token-show"));
    connect(m_tokenShow, &QPushButton::clicked, this, [this] {
        // The shown state lives in m_tokenShown and survives renewal, because showToken reads it
        // each time.
        m_tokenShown = !m_tokenShown;
        showToken();
    });
    buttonFlow->addWidget(m_tokenShow);
    auto *copy = new QPushButton(localized(QStringLiteral("developerAPIs.token.copy")), buttons);
    copy->setObjectName(QStringLiteral("api-token-copy"));
    // Reads the token at click time; with an empty token nothing is copied.
    connect(copy, &QPushButton::clicked, this, [] {
        const QByteArray token = ApiToken::current();
        if (!token.isEmpty())
            CopyConfirmation::copyText(QString::fromLatin1(token));
    });
    buttonFlow->addWidget(copy);
    auto *renew = new QPushButton(localized(QStringLiteral("developerAPIs.token.renew")), buttons);
    renew->setObjectName(QStringLiteral("api-token-renew"));
    connect(renew, &QPushButton::clicked, this, &DeveloperAPIsSettingsTab::renewToken);
    buttonFlow->addWidget(renew);
    section->addLayout(row);
    m_tokenProblem = new SettingsLabel(localized(QStringLiteral("developerAPIs.token.unavailable")), SettingsFonts::caption(this),
                                       [](const QPalette &p) { return Palette::red().resolve(p); }, section);
    m_tokenProblem->setObjectName(QStringLiteral("api-token-problem"));
    m_tokenProblem->setWordWrap(true);
    section->addWidget(m_tokenProblem);
    // Fills the field, the show button's text and the problem line once all three widgets exist.
    showToken();
    return section;
}

// Rewrites the whole token display from ApiToken::current(). It sets the text, masked unless
// m_tokenShown, and gives the button the label for the opposite action. The problem line is
// visible exactly when the token is empty.
void DeveloperAPIsSettingsTab::showToken()
{
    const QByteArray token = ApiToken::current();
    m_token->setText(QString::fromLatin1(token));
    m_token->setEchoMode(m_tokenShown ? QLineEdit::Normal : QLineEdit::Password);
    m_tokenShow->setText(localized(m_tokenShown ? QStringLiteral("developerAPIs.token.hide")
                                                : QStringLiteral("developerAPIs.token.show")));
    m_tokenProblem->setVisible(token.isEmpty());
}

void DeveloperAPIsSettingsTab::renewToken()
{
    // The title and the main text both use the renewQuestion string, and Cancel is the default
    // button.
    auto *question = new QMessageBox(QMessageBox::Question, localized(QStringLiteral("developerAPIs.token.renewQuestion")),
                                     localized(QStringLiteral("developerAPIs.token.renewQuestion")),
                                     QMessageBox::Cancel, this);
    question->setObjectName(QStringLiteral("api-token-renew-question"));
    question->setInformativeText(localized(QStringLiteral("developerAPIs.token.renewDetail")));
    QPushButton *make = question->addButton(localized(QStringLiteral("developerAPIs.token.renewConfirm")),
                                            QMessageBox::AcceptRole);
    question->setDefaultButton(QMessageBox::Cancel);
    // The box deletes itself when closed, and open() returns at once, so the answer is handled in
    // finished.
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, make] {
        // Only the added confirm button renews; Cancel, Escape or closing the box leave
        // clickedButton different, and nothing happens.
        if (question->clickedButton() != make)
            return;
        // After renewal the display is rebuilt from the new token.
        ApiToken::renew();
        showToken();
    });
    question->open();
}

CopyConfirmation *DeveloperAPIsSettingsTab::promptConfirmation(Prompt prompt) const
{
    return prompt == Prompt::management ? m_manageCopied : m_logsCopied;
}

// Read from the server's settings on each call, so it reflects the last applied port rather than
// the field's text.
qint64 DeveloperAPIsSettingsTab::storedPort()
{
    return ZorlaAPIServer::readSettings().port;
}

QString DeveloperAPIsSettingsTab::baseURL(qint64 port)
{
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}

// Accepts an optional leading sign followed by at least one ASCII digit and nothing else. Empty
// text or a lone + gives nullopt because i already equals the size. "-12" gives -12, while " 12"
// and "12a" give nullopt for the non-digit. Twenty nines pass the digit loop, but toLongLong fails
// on them, so the result is nullopt. The port range is not checked here.
std::optional<qint64> DeveloperAPIsSettingsTab::parseWholeNumber(const QString &text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-'))
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < u'0' || text.at(j) > u'9')
            return std::nullopt;
    }
    // toLongLong takes a sign and refuses what overflows; the digits are
    // already known to be plain ASCII.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

void DeveloperAPIsSettingsTab::refresh()
{
    const qint64 port = storedPort();
    m_baseURL->setText(baseURL(port));
    m_hint->setText(localized(QStringLiteral("developerAPIs.openapiHint"), {baseURL(port)}));
    const std::optional<qint64> draft = parseWholeNumber(m_port->text());
    // A draft equal to the stored port leaves Apply disabled, so the same value is not stored
    // again.
    m_apply->setEnabled(draft && *draft != port);
    bool anyOn = false;
    // Test is enabled while at least one switch is on, whichever API it is.
    for (const SwitchToggle *toggle : std::as_const(m_switches))
        anyOn = anyOn || toggle->isChecked();
    m_test->setEnabled(anyOn);
}

// Stores the switch first, so the callback, when the context provides one, sees the new value;
// refresh follows either way.
void DeveloperAPIsSettingsTab::switchChanged(const Preference<bool> &preference, bool on)
{
    AppSettings::setValue(preference, on);
    if (m_context.applyApiSettings)
        m_context.applyApiSettings();
    refresh();
}

void DeveloperAPIsSettingsTab::applyPort()
{
    const std::optional<qint64> port = parseWholeNumber(m_port->text());
    // Unparsable text is ignored without a message; Apply and Return are already disabled for it.
    if (!port)
        return;
    if (*port < lowestPort || *port > highestPort) {
        // Nothing is stored and the typed text stays, to be corrected.
        m_portError->show();
        return;
    }
    // Only a number inside lowestPort..highestPort is stored. refresh then moves the base URL and
    // hint to it and disables Apply, since the draft now equals the stored port.
    AppSettings::setValue(Preferences::apiPort, *port);
    if (m_context.applyApiSettings)
        m_context.applyApiSettings();
    refresh();
}

void DeveloperAPIsSettingsTab::testAPI()
{
    // The health route on the stored port; if the URL comes out invalid, the test ends without
    // showing a result.
    const QUrl url(baseURL(storedPort()) + QStringLiteral("/health"));
    if (!url.isValid())
        return;
    QNetworkRequest request(url);
    // When the timeout aborts a stalled transfer, Qt reports OperationCanceledError, which is how
    // the timed-out message is chosen below.
    request.setTransferTimeout(testTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deletion is deferred to the event loop, so the reply stays readable for the rest of this
        // handler.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No HTTP status means no HTTP answer arrived, so the network error explains the failure.
        if (!status.isValid()) {
            // No answer at all: refused, timed out, unreachable.
            const QString why = reply->error() == QNetworkReply::OperationCanceledError
                                    ? localized(QStringLiteral("developerAPIs.testTimedOut"))
                                    : reply->errorString();
            showTestResult(localized(QStringLiteral("developerAPIs.testFailed"), {why}));
            return;
        }
        const QJsonDocument body = QJsonDocument::fromJson(reply->readAll());
        const QJsonObject health = body.object();
        // A reachable server counts only for status 200 with a JSON object whose ok field is the
        // boolean true; a string "true", a number or a missing field all give the unexpected
        // message.
        if (status.toInt() != 200 || !body.isObject() || health.value(QStringLiteral("ok")) != QJsonValue(true)) {
            showTestResult(localized(QStringLiteral("developerAPIs.testUnexpected")));
            return;
        }
        // A missing or non-boolean flag reads as false, so the message always gets the word true
        // or false for the manage and the logs fields.
        const auto flag = [&health](const char *name) {
            return health.value(QLatin1String(name)).toBool(false) ? QStringLiteral("true") : QStringLiteral("false");
        };
        showTestResult(localized(QStringLiteral("developerAPIs.testReachable"), {flag("manage"), flag("logs")}));
    });
}

void DeveloperAPIsSettingsTab::showTestResult(const QString &result)
{
    // Success is read from the result text itself. Only text starting with the character
    // QChar(0x2713) counts, so the reachable message must begin with it and the failure messages
    // must not.
    const bool success = result.startsWith(QChar(0x2713));
    // m_resultBox is assigned only the ResultBox made in the constructor, which keeps this cast
    // valid; the flag is set before update() so the repaint uses it.
    static_cast<ResultBox *>(m_resultBox)->success = success;
    m_result->setColor([success](const QPalette &p) { return (success ? Palette::green() : Palette::red()).resolve(p); });
    m_result->setText(result);
    m_resultBox->show();
    m_resultBox->update();
    // Said where the focus is (the Test button): a reader would not hear the box.
    Announcement::tell(this, result);
    // Emitted last, after the box and the announcement, with the same text.
    Q_EMIT testFinished(result);
}

void DeveloperAPIsSettingsTab::copyBaseURL()
{
    // Copies the URL for the stored port, the same one the label shows after refresh.
    CopyConfirmation::copyText(baseURL(storedPort()));
}

void DeveloperAPIsSettingsTab::presentPrompt(Prompt prompt)
{
    // A prompt sheet still held from before is closed first, so this tab shows one sheet at a
    // time.
    if (m_sheet)
        m_sheet->close();
    // The sheet gets the prompt with the port stored at the moment it opens; a later port change
    // does not update an open sheet.
    auto *sheet = new PromptViewerSheet(promptTitle(prompt), AssistantPrompts::withPort(promptText(prompt), storedPort()),
                                        this);
    // The sheet deletes itself when closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

void DeveloperAPIsSettingsTab::copyPrompt(Prompt prompt)
{
    // The copied text uses the port stored at click time; the confirmation then flips the chip
    // through showPromptChip.
    CopyConfirmation::copyText(AssistantPrompts::withPort(promptText(prompt), storedPort()));
    promptConfirmation(prompt)->trigger();
}

void DeveloperAPIsSettingsTab::showPromptChip(Prompt prompt, bool copied)
{
    PillButton *chip = prompt == Prompt::management ? m_manageCopyChip : m_logsCopyChip;
    chip->setLook(copyLook(copied));
    // The card name is recovered from the accessible name built in card(), as the part after ": ",
    // so it survives each relabel. For example, Copy: Logs becomes Copied: Logs, and
    // changed(false) turns it back.
    const QString name = chip->accessibleName().section(QStringLiteral(": "), 1);
    chip->setLabel(localized(copied ? QStringLiteral("developerAPIs.copied") : QStringLiteral("developerAPIs.copyPrompt")));
    chip->setAccessibleName(chip->label() + QStringLiteral(": ") + name);
}
