#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class EditorNote;
class FileChooser;
class QLineEdit;
class QPushButton;
class SegmentedPicker;
class ServiceDraft;
class SettingsLabel;
class StartSection;
struct ServiceConfig;

// The form of one service: five cards (identity, type with the remote
// group, how it starts, port and URL, health check), the folded advanced
// options, the first validation problem and Cancel / Save. It edits the
// draft it is given field by field; an optional text left empty is stored
// absent, and a field never touched keeps its stored value.
class ServiceEditor : public QWidget
{
    Q_OBJECT
public:
    using Services = std::function<const QList<ServiceConfig> &()>;
    using ViewScript = std::function<void(const QString &path)>;

    // `services` answers the store's list at the moment of asking.
    ServiceEditor(ServiceDraft &draft, Services services, FileChooser &chooser, ViewScript viewScript,
                  QWidget *parent = nullptr);
    // The port field, losing the focus as the editor's children go,
    // commits nothing into the draft.
    ~ServiceEditor() override;

    // Validation and what depends on the draft, again (after a change of
    // the store, too).
    void refresh();

    void toggleAdvancedSection();
    void chooseLogFile();
    // Takes the port field's text, as Return or leaving the field does.
    void commitPort();

Q_SIGNALS:
    void saveRequested();
    void cancelRequested();

private:
    QWidget *identityCard();
    QWidget *typeCard();
    QWidget *portCard();
    QWidget *healthCard();
    QWidget *advancedOptions();
    QWidget *buttons();
    QLineEdit *lineEdit(const QString &name, const QString &placeholderKey, const QString &text, bool small = false);
    // Writes an optional text: the empty text stores none.
    void bindOptional(QLineEdit *field, std::optional<QString> ServiceConfig::*member);
    void showPort();
    void edited();

    ServiceDraft &m_draft;
    Services m_services;
    FileChooser &m_chooser;
    ViewScript m_viewScript;
    StartSection *m_start = nullptr;
    QWidget *m_remoteGroup = nullptr;
    QLineEdit *m_port = nullptr;
    QWidget *m_intervalRow = nullptr;
    SettingsLabel *m_checkedAddress = nullptr;
    QPushButton *m_disclosure = nullptr;
    QWidget *m_advanced = nullptr;
    QLineEdit *m_logFile = nullptr;
    EditorNote *m_validation = nullptr;
    std::optional<QString> m_shownProblem;
    QPushButton *m_save = nullptr;
};
