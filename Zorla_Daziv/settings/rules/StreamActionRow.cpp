/*
 * Builds the editing row for one action of a rule: a 1-based number, the type's symbol and name,
 * controls for the type's parameters, and a delete button. The row edits its own copy of the
 * action. Each control writes into that copy and then hands the whole action to the write
 * callback; delete goes through remove. editorRow is a table keyed by action type that gives both
 * the preset a new action starts with and the member function that builds the type's controls, so
 * newAction and the constructor cannot disagree about a type. The option lists for sounds, colours
 * and delays are shared statics.
 */
#include "settings/rules/StreamActionRow.h"

#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"
#include "settings/SettingsLabel.h"
#include "widgets/HexColor.h"
#include "widgets/LeftToRight.h"
#include "widgets/Palette.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolIcon.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// A soundAlert action starts with this sound. It is also the name shown and played while an action
// stores no sound, and it is one of soundOptions.
constexpr auto defaultSound = "Glass";

QString colorName(const QString &hex)
{
    // The keys are the upper-case texts of colorOptions. Any other text, including the same colour
    // in lower case, has no name and is shown as the hex text itself.
    static const QHash<QString, const char *> keys{
        {QStringLiteral("007AFF"), "streamAction.colorBlue"},   {QStringLiteral("FF3B30"), "streamAction.colorRed"},
        {QStringLiteral("FF9500"), "streamAction.colorOrange"}, {QStringLiteral("34C759"), "streamAction.colorGreen"},
        {QStringLiteral("AF52DE"), "streamAction.colorPurple"}, {QStringLiteral("FF2D55"), "streamAction.colorPink"}};
    const char *key = keys.value(hex);
    return key ? localized(QLatin1String(key)) : hex;
}

// A 12-across circle of one colour, ringed in white while chosen.
class ColorSwatch : public QAbstractButton
{
public:
    // The colour is read once, here. `chosen` only sets the first checked state; the group changes
    // it afterwards.
    ColorSwatch(const QString &hex, bool chosen, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(colorFromHex(hex))
    {
        setFixedSize(18, 18);
        setFocusPolicy(Qt::StrongFocus);
        setCheckable(true);
        setChecked(chosen);
        // Named by the colour, the hex code its description.
        setAccessibleName(colorName(hex));
        setAccessibleDescription(hex);
        setToolTip(colorName(hex));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 12-wide circle centred in the 18-square leaves a 3-pixel margin, and the focus ring is
        // drawn in that margin.
        const QRectF circle(3, 3, 12, 12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(circle);
        if (isChecked()) {
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(Qt::NoBrush);
            // The ring is inset by 1 so that the 2-wide pen stays inside the filled circle.
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
        if (hasFocus()) {
            painter.setPen(QPen(SystemColors::accent(palette()), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
    // This repaints whenever the checked state is set, including when the exclusive group unchecks
    // this swatch because another one was picked.
    void checkStateSet() override { update(); }

private:
    QColor m_color;
};

// This is the fixed-width, 11-point combo box shared by the delay and sound pickers.
QComboBox *smallPicker(QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->setFixedWidth(100);
    picker->setFont(SettingsFonts::sized(parent, 11));
    return picker;
}

} // namespace

const QStringList &StreamActionRow::soundOptions()
{
    static const QStringList names{
        QStringLiteral("Basso"), QStringLiteral("Blow"),   QStringLiteral("Bottle"), QStringLiteral("Frog"),
        QStringLiteral("Funk"),  QStringLiteral("Glass"),  QStringLiteral("Hero"),   QStringLiteral("Morse"),
        QStringLiteral("Ping"),  QStringLiteral("Pop"),    QStringLiteral("Purr"),   QStringLiteral("Sosumi"),
        QStringLiteral("Submarine"), QStringLiteral("Tink"),
    };
    return names;
}

const QStringList &StreamActionRow::colorOptions()
{
    static const QStringList colors{QStringLiteral("007AFF"), QStringLiteral("FF3B30"), QStringLiteral("FF9500"),
                                    QStringLiteral("34C759"), QStringLiteral("AF52DE"), QStringLiteral("FF2D55")};
    return colors;
}

const QList<qint64> &StreamActionRow::delayOptions()
{
    // These are seconds. A new restartService action starts at 3.
    static const QList<qint64> seconds{0, 3, 5, 10};
    return seconds;
}

StreamActionRow::StreamActionRow(qsizetype index, const StreamAction &action, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_action(action)
    , m_callbacks(std::move(callbacks))
{
    const QString typeName = StreamAction::displayName(action.type);
    // The object name counts from 0, while the accessible name and the shown number count from 1.
    // The row at index 0 is "action-row-0" and reads "1.".
    setObjectName(QStringLiteral("action-row-") + QString::number(index));
    setAccessibleName(QString::number(index + 1) + QStringLiteral(". ") + typeName);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(8);
    line->addWidget(new SettingsLabel(QString::number(index + 1) + QLatin1Char('.'), SettingsFonts::mono(10),
                                      SettingsLabel::tertiary(), this));
    auto *symbol = new QLabel(this);
    const int glyph = SymbolIcon::glyphSize(11);
    symbol->setPixmap(SymbolIcon::pixmap(QLatin1String(kindOf(action.type).symbol), glyph,
                                         SystemColors::primary(palette()), devicePixelRatioF()));
    line->addWidget(symbol);
    auto *label = new SettingsLabel(typeName, SettingsFonts::sized(this, 11, QFont::Medium), SettingsLabel::primary(), this);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    line->addWidget(label);
    // The parameter controls sit between the type name and the delete button.
    addParameterControls(line);
    auto *remove = new SymbolButton(QStringLiteral("trash"), 9,
                                    localized(QStringLiteral("streamAction.delete"), {qint64(index + 1), typeName}),
                                    Palette::red(), this);
    remove->setObjectName(QStringLiteral("action-delete-") + QString::number(index));
    // Without a remove callback, the press does nothing.
    connect(remove, &QToolButton::clicked, this, [this] {
        if (m_callbacks.remove)
            m_callbacks.remove();
    });
    line->addWidget(remove);
}

const StreamActionRow::EditorRow &StreamActionRow::editorRow(StreamAction::ActionType type)
{
    using T = StreamAction::ActionType;
    using C = StreamAction::ActionConfig;
    // One row per kind of action, in the order of streamActionKinds: what a
    // new action of the kind starts with and the controls of its parameters.
    static constexpr EditorRow rows[] = {
        {T::notification, [](C &) {}, &StreamActionRow::notificationControls},
        {T::runCommand, [](C &config) { config.command = QString(QLatin1String("")); }, &StreamActionRow::commandControls},
        {T::restartService, [](C &config) { config.delaySeconds = 3; }, &StreamActionRow::delayControls},
        {T::stopService, [](C &) {}, &StreamActionRow::noControls},
        {T::killPort, [](C &) {}, &StreamActionRow::noControls},
        {T::captureToTimeline, [](C &config) { config.colorHex = QStringLiteral("007AFF"); }, &StreamActionRow::colorControls},
        {T::openURL, [](C &) {}, &StreamActionRow::urlControls},
        {T::copyToClipboard, [](C &) {}, &StreamActionRow::clipboardControls},
        {T::soundAlert, [](C &config) { config.soundName = QString::fromLatin1(defaultSound); }, &StreamActionRow::soundControls},
    };
    static_assert(std::size(rows) == std::size(streamActionKinds), "every kind of action has its editor row");
    static_assert(rowsInCaseOrder(rows));
    // rows[type] is the right row only while the table has one row per kind and each row sits at
    // its type's enum value. The two static_asserts hold this at compile time, so a new kind must
    // get a row in its place.
    return rows[std::size_t(type)];
}

StreamAction StreamActionRow::newAction(StreamAction::ActionType type)
{
    StreamAction action;
    // Each new action gets a fresh id, which the editor's write callbacks use to tell actions
    // apart.
    action.id = QUuid::createUuid();
    action.type = type;
    // runCommand gets an empty command, stored rather than absent. restartService gets 3 seconds,
    // captureToTimeline the first colour, and soundAlert defaultSound. Every other type keeps
    // ActionConfig's defaults.
    editorRow(type).preset(action.config);
    return action;
}

void StreamActionRow::addParameterControls(QHBoxLayout *line)
{
    (this->*editorRow(m_action.type).controls)(line);
}

void StreamActionRow::notificationControls(QHBoxLayout *line)
{
    // Clearing the body stores no body at all rather than empty text.
    QWidget *field = textField(QStringLiteral("streamAction.bodyPlaceholder"), m_action.config.notificationBody, true,
                               &StreamAction::ActionConfig::notificationBody);
    field->setMaximumWidth(200);
    line->addWidget(field, 1);
    line->addStretch();
}

void StreamActionRow::commandControls(QHBoxLayout *line)
{
    // A cleared command stays stored as empty text, the same as the preset.
    line->addWidget(textField(QStringLiteral("streamAction.commandPlaceholder"), m_action.config.command, false,
                              &StreamAction::ActionConfig::command),
                    1);
}

void StreamActionRow::urlControls(QHBoxLayout *line)
{
    QWidget *url = textField(QStringLiteral("streamAction.urlPlaceholder"), m_action.config.url, false,
                             &StreamAction::ActionConfig::url);
    // An address reads as written in a right-to-left pane.
    LeftToRight::keep(url);
    line->addWidget(url, 1);
}

void StreamActionRow::clipboardControls(QHBoxLayout *line)
{
    line->addWidget(textField(QStringLiteral("streamAction.clipboardPlaceholder"), m_action.config.clipboardText, true,
                              &StreamAction::ActionConfig::clipboardText),
                    1);
}

void StreamActionRow::delayControls(QHBoxLayout *line)
{
    const QString labelText = localized(QStringLiteral("streamAction.delayLabel"));
    line->addWidget(new SettingsLabel(labelText, SettingsFonts::sized(this, 11), SettingsLabel::secondary(), this));
    QComboBox *picker = smallPicker(this);
    picker->setObjectName(QStringLiteral("action-delay"));
    picker->setAccessibleName(labelText);
    for (const qint64 seconds : delayOptions())
        picker->addItem(NumberTexts::seconds(seconds), seconds);
    // Unset reads as 0; a value off the list chooses nothing.
    picker->setCurrentIndex(int(delayOptions().indexOf(m_action.config.delaySeconds.value_or(0))));
    // activated fires only on a user's pick, not on the setCurrentIndex above, so building the row
    // writes nothing. A stored 7 shows no choice and stays 7 until a delay is picked.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        m_action.config.delaySeconds = picker->itemData(index).toLongLong();
        write();
    });
    line->addWidget(picker);
    line->addStretch();
}

void StreamActionRow::colorControls(QHBoxLayout *line)
{
    line->addWidget(colorSwatches());
    line->addStretch();
}

void StreamActionRow::soundControls(QHBoxLayout *line)
{
    const QString labelText = localized(QStringLiteral("streamAction.soundLabel"));
    line->addWidget(new SettingsLabel(labelText, SettingsFonts::sized(this, 11), SettingsLabel::secondary(), this));
    QComboBox *picker = smallPicker(this);
    picker->setObjectName(QStringLiteral("action-sound"));
    picker->setAccessibleName(labelText);
    picker->addItems(soundOptions());
    // An unset sound shows defaultSound as chosen, while the stored value stays unset until the
    // user picks one. A name not in the list shows no choice.
    picker->setCurrentIndex(int(soundOptions().indexOf(m_action.config.soundName.value_or(QLatin1String(defaultSound)))));
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        // The item texts are the stored names themselves, since soundOptions are not localised.
        m_action.config.soundName = picker->itemText(index);
        write();
    });
    line->addWidget(picker);
    auto *test = new QPushButton(localized(QStringLiteral("streamAction.test")), this);
    test->setObjectName(QStringLiteral("action-sound-test"));
    // With autoDefault off, Return in a field of the form does not press Test.
    test->setAutoDefault(false);
    test->setFont(SettingsFonts::sized(this, 11));
    connect(test, &QPushButton::clicked, this, [this] {
        // A name with no sound plays nothing and says nothing.
        if (m_callbacks.playSound)
            m_callbacks.playSound(m_action.config.soundName.value_or(QLatin1String(defaultSound)));
    });
    line->addWidget(test);
    line->addStretch();
}

void StreamActionRow::noControls(QHBoxLayout *line)
{
    line->addStretch();
}

QWidget *StreamActionRow::textField(const QString &placeholderKey, const std::optional<QString> &value,
                                    bool emptyIsAbsent, std::optional<QString> StreamAction::ActionConfig::*field)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("action-text"));
    edit->setFont(SettingsFonts::mono(10));
    edit->setPlaceholderText(localized(placeholderKey));
    edit->setAccessibleName(edit->placeholderText());
    // The text is set before textChanged is connected below, so filling the field writes nothing.
    edit->setText(value.value_or(QString()));
    edit->setMinimumWidth(80);
    // Changed, not edited: a screen reader sets the text without typing it.
    connect(edit, &QLineEdit::textChanged, this, [this, emptyIsAbsent, field](const QString &text) {
        // In an emptyIsAbsent field, "" becomes no value. In the other fields, "" is stored as an
        // empty text.
        if (emptyIsAbsent && text.isEmpty())
            m_action.config.*field = std::nullopt;
        else
            m_action.config.*field = text;
        write();
    });
    return edit;
}

QWidget *StreamActionRow::colorSwatches()
{
    auto *group = new QWidget(this);
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QString labelText = localized(QStringLiteral("streamAction.colorLabel"));
    group->setAccessibleName(labelText);
    row->addWidget(new SettingsLabel(labelText, SettingsFonts::sized(this, 10), SettingsLabel::secondary(), group));
    // One ring at a time; none while the stored text is none of these. In
    // an exclusive group a press on the ringed swatch keeps its ring.
    auto *choice = new QButtonGroup(group);
    for (const QString &hex : colorOptions()) {
        // Exact text: another case is another value.
        auto *swatch = new ColorSwatch(hex, m_action.config.colorHex == hex, group);
        swatch->setObjectName(QStringLiteral("action-color-") + hex);
        choice->addButton(swatch);
        // Toggled, not clicked: a screen reader's toggle action does not click.
        connect(swatch, &QAbstractButton::toggled, this, [this, hex](bool on) {
            // The swatch losing its ring also sends toggled(false); only the newly chosen swatch
            // writes.
            if (!on)
                return;
            m_action.config.colorHex = hex;
            write();
        });
        row->addWidget(swatch);
    }
    return group;
}

void StreamActionRow::write()
{
    // Without a write callback, changes stay in m_action and go nowhere else.
    if (m_callbacks.write)
        m_callbacks.write(m_action);
}

void StreamActionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    QColor grey = SystemColors::gray();
    // The background is a rounded card of grey at 6% opacity behind the row.
    grey.setAlphaF(0.06f);
    painter.fillPath(shape, grey);
}
