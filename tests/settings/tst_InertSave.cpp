/*
 * Opens each of five editors with an incomplete draft in a new dialog, tries every way of saving
 * that must not work, then completes the draft and saves through the accessibility press action.
 * open returns a Form for the chosen Editor: the Save button, a text field, a function that fills
 * in what is missing, and a function that counts saves. Services and profiles are counted by their
 * entries in the fixture's config. The filter, stream rule and command editors are counted through
 * m_saved, which their save signal or callback increments and which open resets.
 */
#include "InertChecks.h"
#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "settings/commands/CommandEditorForm.h"
#include "settings/filters/ProcessFilterRuleEditor.h"
#include "settings/general/ProfilesSettingsTab.h"
#include "settings/rules/StreamRuleEditor.h"
#include "settings/rules/StreamRulesSettingsTab.h"
#include "settings/services/ServicesSettingsTab.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/InertControl.h"

#include <QAccessible>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// The editors' Save while the form is not complete: inert rather than
// disabled, so Tab reaches it and it says what is missing; neither a click,
// Space or Return on it, nor Return in the form (which presses a dialog's
// default button), nor a screen reader's press saves. Once complete it acts.
namespace {

// One value per editor, used as a test data column.
enum class Editor { service, profile, filter, rule, command };

// One editor, open with an incomplete draft inside a dialog.
struct Form {
    QPushButton *save = nullptr;
    // A field of the form, where Return is pressed.
    QLineEdit *field = nullptr;
    // Fills in the draft's missing fields so that Save can act.
    std::function<void()> complete;
    // Number of saves so far; the test compares it before and after each attempt.
    std::function<qsizetype()> saves;
};

template <typename T>
T *named(QWidget *in, const char *name)
{
    return in->findChild<T *>(QLatin1String(name));
}

} // namespace

// Needed for Editor to be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(Editor)

class TestInertSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup()
    {
        // The dialog, which owns the editor through its layout, goes before the fixture whose
        // context and config the editor uses.
        m_dialog.reset();
        m_f.reset();
    }
    void saveSaysWhatIsMissing_data();
    void saveSaysWhatIsMissing();

private:
    // The config held by the fixture's state, where the services and profiles editors store their
    // drafts.
    ConfigModel &config() { return m_f->delegate.dazivState()->config(); }
    Form open(Editor editor);
    // Lays the editor out in the current dialog, which becomes its parent. This is called once per
    // dialog, because a widget takes only one layout.
    void hold(QWidget *editor)
    {
        auto *layout = new QVBoxLayout(m_dialog.get());
        layout->addWidget(editor);
    }

    std::unique_ptr<SettingsFixture> m_f;
    std::unique_ptr<QDialog> m_dialog;
    qsizetype m_saved = 0;
};

Form TestInertSave::open(Editor editor)
{
    m_dialog = std::make_unique<QDialog>();
    // Reset so that the counted function starts each form at zero.
    m_saved = 0;
    Form form;
    // Shared counter for the three editors that report saves by signal or callback.
    const auto counted = [this] { return m_saved; };
    switch (editor) {
    case Editor::service: {
        auto *pane = new ServicesSettingsTab(m_f->context());
        hold(pane);
        // Starts a blank draft, which lacks both a name and a direct command.
        pane->addEmptyService();
        auto *name = named<QLineEdit>(pane, "service-name");
        form = {named<QPushButton>(pane, "service-save"), name, [pane, name] {
                    name->setText(QStringLiteral("Web"));
                    named<QLineEdit>(pane, "service-direct-command")->setText(QStringLiteral("make serve"));
                },
                [this] { return config().services().size(); }};
        break;
    }
    case Editor::profile: {
        auto *pane = new ProfilesSettingsTab(m_f->context());
        hold(pane);
        pane->addProfile();
        auto *name = named<QLineEdit>(pane, "profiles-name");
        form = {named<QPushButton>(pane, "profiles-save"), name, [name] { name->setText(QStringLiteral("Front")); },
                [this] { return config().profiles().size(); }};
        break;
    }
    case Editor::filter: {
        auto *filter = new ProcessFilterRuleEditor(ProcessFilterRule{});
        hold(filter);
        // Each saveRequested counts as one save.
        connect(filter, &ProcessFilterRuleEditor::saveRequested, this, [this] { ++m_saved; });
        form = {filter->saveButton(), filter->nameField(), [filter] { filter->nameField()->setText(QStringLiteral("Tools")); },
                counted};
        break;
    }
    case Editor::rule: {
        auto draft = std::make_shared<StreamRule>(StreamRulesSettingsTab::blankRule());
        // The first callback counts saves, and the draft is the rules tab's blank rule.
        auto *rule = new StreamRuleEditor(draft, config(), StreamRuleEditor::Callbacks{[this] { ++m_saved; }, [] {}, {}});
        hold(rule);
        auto *name = named<QLineEdit>(rule, "rule-editor-name");
        form = {named<QPushButton>(rule, "rule-editor-save"), name, [name] { name->setText(QStringLiteral("Errors")); },
                counted};
        break;
    }
    case Editor::command: {
        // An empty command, given the config's services.
        auto *command = new CommandEditorForm(Command{}, config().services());
        hold(command);
        connect(command, &CommandEditorForm::saveRequested, this, [this] { ++m_saved; });
        form = {command->saveButton(), command->nameField(),
                [command] {
                    command->nameField()->setText(QStringLiteral("Build"));
                    command->commandField()->setText(QStringLiteral("make"));
                },
                counted};
        break;
    }
    }
    m_dialog->resize(700, 800);
    m_dialog->show();
    return form;
}

void TestInertSave::saveSaysWhatIsMissing_data()
{
    QTest::addColumn<Editor>("editor");
    QTest::addColumn<QString>("reason");
    const QString name = QStringLiteral("common.saveNeedsName");
    QTest::newRow("service") << Editor::service << name;
    QTest::newRow("profile") << Editor::profile << name;
    QTest::newRow("process filter") << Editor::filter << name;
    QTest::newRow("stream rule") << Editor::rule << name;
    QTest::newRow("command") << Editor::command << QStringLiteral("commandsTab.saveNeedsNameAndCommand");
}

void TestInertSave::saveSaysWhatIsMissing()
{
    QFETCH(Editor, editor);
    QFETCH(QString, reason);
    const Form form = open(editor);
    QVERIFY(form.save && form.field);
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    // The count before any attempt, as the baseline for both checks.
    const qsizetype before = form.saves();
    inertButSaysWhy(form.save, localized(reason));
    // Return in the form: the field's own Return, then the dialog's default
    // button; Ctrl+Return, the editors' save key.
    form.field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(form.field, Qt::Key_Return);
    QTest::keyClick(form.field, Qt::Key_Return, Qt::ControlModifier);
    // Focus arrives as it would from Tab, and Return on the focused Save must still not save.
    form.save->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.save, Qt::Key_Return);
    // Lets any events posted by the key presses run before the count is compared.
    QCoreApplication::processEvents();
    QCOMPARE(form.saves(), before);
    // The dialog is still open, so Return did not accept it through a default button.
    QVERIFY(m_dialog->isVisible());

    form.complete();
    // Once the draft is complete, Save looks enabled, and both the tooltip and the accessible
    // description are empty.
    QVERIFY(InertControl::looksEnabled(form.save));
    QVERIFY(form.save->toolTip().isEmpty());
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(form.save);
    QVERIFY(!reader->state().disabled);
    QVERIFY(reader->text(QAccessible::Description).isEmpty());
    // Presses through the accessibility action, as a screen reader would; QTRY_COMPARE then waits
    // for exactly one new save.
    reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(form.saves(), before + 1);
}

ZORLA_TEST(TestInertSave)
#include "tst_InertSave.moc"
