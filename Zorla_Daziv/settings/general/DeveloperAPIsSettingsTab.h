#pragma once

#include "platform/Preferences.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "settings/general/PromptViewerSheet.h"

#include <QPointer>

#include <optional>

class CopyConfirmation;
class PillButton;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class SettingsLabel;
class SwitchToggle;

// The local HTTP API's pane: three switches that take effect at once, the
// port with Apply, the base URL with copy and a health test, the token that
// clients on other computers need, and the two assistant prompts.
class DeveloperAPIsSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    static constexpr int testTimeoutMs = 2000;
    static constexpr qint64 lowestPort = 1024;
    static constexpr qint64 highestPort = 65535;

    enum class Prompt { management, logs };

    DeveloperAPIsSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    // The port the API uses, as stored.
    static qint64 storedPort();
    // "http://127.0.0.1:<port>/v1".
    static QString baseURL(qint64 port);
    // The whole text as an optional sign and ASCII digits fitting 64 bits;
    // nothing else (no blanks) is a number.
    static std::optional<qint64> parseWholeNumber(const QString &text);

    void applyPort();
    void testAPI();
    void copyBaseURL();
    void presentPrompt(Prompt prompt);
    void copyPrompt(Prompt prompt);
    // Asks, then makes a new token.
    void renewToken();

    PromptViewerSheet *presentedPrompt() const { return m_sheet.data(); }
    CopyConfirmation *promptConfirmation(Prompt prompt) const;

Q_SIGNALS:
    // A test finished and its line is shown.
    void testFinished(const QString &result);

private:
    QWidget *card(const Preference<bool> &preference, const QString &symbol, const QString &name, const QString &description,
                  std::optional<Prompt> prompt);
    QWidget *portRow();
    QWidget *baseURLRow();
    QWidget *tokenSection();
    void switchChanged(const Preference<bool> &preference, bool on);
    void refresh();
    void showTestResult(const QString &result);
    void showToken();
    void showPromptChip(Prompt prompt, bool copied);

    SettingsContext m_context;
    QNetworkAccessManager *m_network;
    QList<SwitchToggle *> m_switches;
    QLineEdit *m_port = nullptr;
    QPushButton *m_apply = nullptr;
    SettingsLabel *m_portError = nullptr;
    QLabel *m_baseURL = nullptr;
    QPushButton *m_test = nullptr;
    SettingsLabel *m_result = nullptr;
    QWidget *m_resultBox = nullptr;
    SettingsLabel *m_hint = nullptr;
    QLineEdit *m_token = nullptr;
    QPushButton *m_tokenShow = nullptr;
    SettingsLabel *m_tokenProblem = nullptr;
    bool m_tokenShown = false;
    CopyConfirmation *m_manageCopied;
    CopyConfirmation *m_logsCopied;
    PillButton *m_manageCopyChip = nullptr;
    PillButton *m_logsCopyChip = nullptr;
    QPointer<PromptViewerSheet> m_sheet;
};
