/*
 * Lists the environment profiles from the shared config model in stored order. Each row has
 * reorder arrows, the name, an active marker where it applies, a service summary, and edit and
 * delete buttons. An inline editor replaces the row being edited, or appears after the list for a
 * new profile. Edits work on a copy in m_draft, with m_editingId and m_creatingNew saying where
 * the editor goes; the model changes only when saveEdit appends or replaces. Changes to profiles,
 * services or the active id schedule one frame rebuild that discards every row widget, so pointers
 * such as m_save last only until the next rebuild. Each model change ends with the context's
 * saveAll, when one is set.
 */
#include "settings/general/ProfilesSettingsTab.h"

#include "l10n/TextLookup.h"
#include "settings/ListPaneFrame.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/Divider.h"
#include "widgets/InertControl.h"
#include "widgets/Palette.h"
#include "widgets/ReorderHandle.h"
#include "widgets/SymbolButton.h"
#include "widgets/SymbolPushButton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// "ACTIVE" on a green capsule.
class ActiveMarker : public QWidget
{
public:
    // The text is localized once at construction; the fixed size policy keeps the marker at its
    // hint size beside the name.
    explicit ActiveMarker(QWidget *parent)
        : QWidget(parent)
        , m_text(localized(QStringLiteral("profile.active")))
    {
        setFont(SettingsFonts::sized(this, 9, QFont::Bold));
        setAccessibleName(m_text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width is the text advance plus 10 px and the height is the line height plus 2; for
        // example, a 40 px text gives a 50 px wide capsule, with 5 px on each side once the text
        // is centred.
        return {metrics.horizontalAdvance(m_text) + 10, metrics.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A corner radius of half the height turns the rectangle's ends into semicircles.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The fill is the palette green at 15% alpha, and the text is the same green at full
        // strength.
        painter.fillPath(capsule, Palette::green().withAlpha(0.15).resolve(this));
        painter.setPen(Palette::green().resolve(this));
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// A service's line beside its checkbox: icon, name and ":port".
QString serviceLabel(const ServiceConfig &service)
{
    // Joins the icon and name with two spaces; the editor shows the port in a separate label
    // beside the checkbox.
    return service.iconEmoji + QStringLiteral("  ") + service.name;
}

} // namespace

// context.state must be set, because its config is read here in the initializer list; the frame
// calls rebuild when its own schedule fires.
ProfilesSettingsTab::ProfilesSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPane(parent)
    , m_context(context)
    , m_config(context.state->config())
    , m_frame(this, localized(QStringLiteral("profile.title")), [this] { rebuild(); })
    , m_list(m_frame.list())
{
    auto *add = m_frame.addHeaderButton(QStringLiteral("plus"), localized(QStringLiteral("common.add")),
                                        QStringLiteral("profiles-add"));
    connect(add, &QPushButton::clicked, this, &ProfilesSettingsTab::addProfile);
    m_frame.addDescription(localized(QStringLiteral("profilesTab.description")));

    // A change comes as several signals: the rows are built again once.
    connect(&m_config.profiles(), &RecordListSignals::changed, this, &ProfilesSettingsTab::scheduleRebuild);
    connect(&m_config.services(), &RecordListSignals::changed, this, &ProfilesSettingsTab::scheduleRebuild);
    connect(&m_config, &ConfigModel::activeProfileIdChanged, this, &ProfilesSettingsTab::scheduleRebuild);
    // The first build runs at once rather than through the schedule.
    rebuild();
}

QString ProfilesSettingsTab::servicesSummary(const ConfigModel &config, const EnvironmentProfile &profile)
{
    // Example: with services A and B in that order and a profile holding both ids, the result is
    // A's icon and name, then two spaces, a middle dot and two spaces, then B's icon and name.
    // Profile ids that match no service are skipped.
    QStringList items;
    // In the order every other list of services shows.
    for (const ServiceConfig &service : config.services().sortedByOrder()) {
        if (profile.serviceIds.contains(service.id))
            items << service.iconEmoji + QLatin1Char(' ') + service.name;
    }
    if (items.isEmpty())
        return localized(QStringLiteral("profilesTab.noServices"));
    return items.join(QStringLiteral("  \u00B7  "));
}

void ProfilesSettingsTab::scheduleRebuild()
{
    m_frame.scheduleRebuild();
}

void ProfilesSettingsTab::rebuild()
{
    // Cancels any pending rebuild, so a direct call is not followed by a second one.
    m_frame.cancelScheduledRebuild();
    m_frame.takeRows();
    // The old Save button went away with the taken rows; the editor built below, if any, sets it
    // again.
    m_save = nullptr;
    const QList<EnvironmentProfile> sorted = m_config.profiles().sortedByOrder();
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const EnvironmentProfile &profile = sorted.at(i);
        // The editor takes a row's place only when an existing profile is being edited and this is
        // its id.
        if (m_draft && !m_creatingNew && m_editingId == profile.id) {
            auto *section = new SettingsSection({}, this);
            section->setObjectName(QStringLiteral("profiles-editor-section"));
            section->addWidget(editor());
            m_list->addWidget(section);
        } else {
            m_list->addWidget(row(profile, i, sorted.size()));
        }
    }
    // A new profile's editor goes after every row, in its own titled section.
    if (m_draft && m_creatingNew) {
        auto *section = new SettingsSection(localized(QStringLiteral("profilesTab.newProfile")), this);
        section->setObjectName(QStringLiteral("profiles-new-section"));
        section->addWidget(editor());
        m_list->addWidget(section);
    }
    // The empty note appears only when there are no profiles and no new-profile editor fills the
    // list.
    if (sorted.isEmpty() && !(m_draft && m_creatingNew)) {
        m_frame.addEmptyNote(localized(QStringLiteral("profilesTab.noneConfigured")), QStringLiteral("profiles-none"));
    }
    m_frame.showList();
}

QWidget *ProfilesSettingsTab::row(const EnvironmentProfile &profile, qsizetype position, qsizetype count)
{
    auto *row = new QWidget(this);
    const QString id = profile.id.toString(QUuid::WithoutBraces);
    row->setObjectName(QStringLiteral("profile-row-") + id);
    row->setAccessibleName(profile.name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // The up arrow is active only above position 0, and the down arrow only before the last row;
    // with 3 profiles, row 0 gets only down and row 2 only up. The positions are indexes into
    // rebuild's sorted list.
    auto *handle = new ReorderHandle(position > 0, position < count - 1, [this, position] { moveUp(position); },
                                     [this, position] { moveDown(position); }, row);
    handle->upButton()->setObjectName(QStringLiteral("profile-up-") + id);
    handle->downButton()->setObjectName(QStringLiteral("profile-down-") + id);
    // Each arrow's accessible name gains the profile's name, so the arrows can be told apart row
    // by row.
    handle->upButton()->setAccessibleName(handle->upButton()->accessibleName() + QStringLiteral(": ") + profile.name);
    handle->downButton()->setAccessibleName(handle->downButton()->accessibleName() + QStringLiteral(": ") + profile.name);
    line->addWidget(handle);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *name = new SettingsLabel(profile.name, SettingsFonts::sized(this, 13, QFont::DemiBold), SettingsLabel::primary(), row);
    name->setObjectName(QStringLiteral("profile-name-") + id);
    name->setElided(true);
    // As wide as its text, narrower (cut) where the row has less room.
    name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    titleLine->addWidget(name);
    // Only the active profile gets the marker.
    if (m_config.activeProfileId() == profile.id) {
        auto *marker = new ActiveMarker(row);
        marker->setObjectName(QStringLiteral("profile-active-") + id);
        titleLine->addWidget(marker);
    }
    titleLine->addStretch();
    texts->addLayout(titleLine);
    auto *summary = new SettingsLabel(servicesSummary(m_config, profile), SettingsFonts::sized(this, 10),
                                      SettingsLabel::secondary(), row);
    summary->setObjectName(QStringLiteral("profile-summary-") + id);
    summary->setWordWrap(true);
    texts->addWidget(summary);
    line->addLayout(texts, 1);
    auto *edit = new SymbolButton(QStringLiteral("pencil"), 11, localized(QStringLiteral("profilesTab.edit"), {profile.name}),
                                  std::nullopt, row);
    edit->setObjectName(QStringLiteral("profile-edit-") + id);
    // The id is copied into the lambda because the profile reference points into rebuild's local
    // list, which no longer exists when the button is clicked.
    connect(edit, &QToolButton::clicked, this, [this, profileId = profile.id] { beginEdit(profileId); });
    line->addWidget(edit);
    auto *remove = new SymbolButton(QStringLiteral("trash"), 11, localized(QStringLiteral("profilesTab.delete"), {profile.name}),
                                    Palette::red(), row);
    remove->setObjectName(QStringLiteral("profile-delete-") + id);
    connect(remove, &QToolButton::clicked, this, [this, profileId = profile.id] { deleteProfile(profileId); });
    line->addWidget(remove);
    return row;
}

QWidget *ProfilesSettingsTab::editor()
{
    // At most one editor is built per rebuild, so m_save refers to this editor's button.
    auto *editor = new QWidget(this);
    editor->setObjectName(QStringLiteral("profiles-editor"));
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *name = new QLineEdit(editor);
    name->setObjectName(QStringLiteral("profiles-name"));
    name->setPlaceholderText(localized(QStringLiteral("profilesTab.namePlaceholder")));
    // The text is set before textChanged is connected, so filling the field does not call
    // setDraftName.
    name->setText(m_draft ? m_draft->name : QString());
    // Changed, not edited: a screen reader sets the text without typing it.
    connect(name, &QLineEdit::textChanged, this, &ProfilesSettingsTab::setDraftName);
    column->addWidget(new SettingsField(localized(QStringLiteral("profilesTab.nameLabel")), name, editor));
    column->addWidget(new Divider(Qt::Horizontal, editor));
    column->addWidget(new SettingsLabel(localized(QStringLiteral("profilesTab.servicesInProfile")),
                                        SettingsFonts::subheadline(this), SettingsLabel::secondary(), editor));
    // With no services at all, the editor shows a note instead of checkboxes.
    if (m_config.services().isEmpty()) {
        auto *none = new SettingsLabel(localized(QStringLiteral("profilesTab.noServicesConfigured")),
                                       SettingsFonts::sized(this, 11), SettingsLabel::tertiary(), editor);
        none->setObjectName(QStringLiteral("profiles-no-services"));
        column->addWidget(none);
    } else {
        for (const ServiceConfig &service : m_config.services().sortedByOrder()) {
            auto *line = new QHBoxLayout;
            line->setSpacing(6);
            auto *box = new QCheckBox(editor);
            box->setObjectName(QStringLiteral("profiles-service-") + service.id.toString(QUuid::WithoutBraces));
            // The name is outside text: shown as it is, never as a shortcut.
            box->setText(QString(serviceLabel(service)).replace(QLatin1Char('&'), QStringLiteral("&&")));
            box->setAccessibleName(service.name);
            box->setFont(SettingsFonts::sized(this, 12));
            // Checked when the draft holds the service id; this is set before connecting, so the
            // initial state is not sent to setServiceIncluded.
            box->setChecked(m_draft && m_draft->serviceIds.contains(service.id));
            connect(box, &QAbstractButton::toggled, this,
                    [this, serviceId = service.id](bool on) { setServiceIncluded(serviceId, on); });
            line->addWidget(box);
            auto *port = new SettingsLabel(QStringLiteral(":") + QString::number(service.port), SettingsFonts::mono(10),
                                           SettingsLabel::tertiary(), editor);
            line->addWidget(port);
            line->addStretch();
            column->addLayout(line);
        }
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(localized(QStringLiteral("common.cancel")), editor);
    cancel->setObjectName(QStringLiteral("profiles-cancel"));
    connect(cancel, &QPushButton::clicked, this, &ProfilesSettingsTab::cancelEdit);
    buttons->addWidget(cancel);
    m_save = new QPushButton(localized(QStringLiteral("common.save")), editor);
    m_save->setObjectName(QStringLiteral("profiles-save"));
    m_save->setDefault(true);
    // Sets the button's starting inert state from the draft's name.
    showSaveReason();
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The form's Return presses the default button even while it is inert.
        if (InertControl::looksEnabled(m_save))
            saveEdit();
    });
    // Return in the name field saves, as the prominent button would.
    connect(name, &QLineEdit::returnPressed, this, [this] {
        if (m_save && InertControl::looksEnabled(m_save))
            saveEdit();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    return editor;
}

void ProfilesSettingsTab::addProfile()
{
    EnvironmentProfile draft;
    // A new profile starts with every service and with order equal to the current count, so it
    // sorts last; for example, 3 existing profiles give it order 3. Its empty name leaves Save
    // inert.
    draft.id = QUuid::createUuid();
    for (const ServiceConfig &service : m_config.services().sortedByOrder())
        draft.serviceIds.append(service.id);
    draft.autoStartOnLogin = false;
    draft.order = m_config.profiles().size();
    m_draft = draft;
    // The new id matches no row, so rebuild shows the editor after the list instead of in place of
    // a row.
    m_editingId = draft.id;
    m_creatingNew = true;
    m_frame.focusAfterRebuild({QStringLiteral("profiles-name")});
    rebuild();
}

void ProfilesSettingsTab::beginEdit(const QUuid &profileId)
{
    // An unknown id leaves the current state and list unchanged.
    const std::optional<EnvironmentProfile> profile = m_config.profiles().find(profileId);
    if (!profile)
        return;
    m_draft = profile;
    m_editingId = profileId;
    m_creatingNew = false;
    m_frame.focusAfterRebuild({QStringLiteral("profiles-name")});
    rebuild();
}

void ProfilesSettingsTab::setServiceIncluded(const QUuid &serviceId, bool included)
{
    if (!m_draft)
        return;
    if (included)
        m_draft->serviceIds.append(serviceId);
    else
        m_draft->serviceIds.removeAll(serviceId);
}

void ProfilesSettingsTab::setDraftName(const QString &name)
{
    if (!m_draft)
        return;
    // Not trimmed: a name of blanks is a name.
    m_draft->name = name;
    if (m_save)
        showSaveReason();
}

void ProfilesSettingsTab::showSaveReason()
{
    // Only an empty name blocks saving; untrimmed blanks count as a name.
    const bool named = m_draft && !m_draft->name.isEmpty();
    InertControl::setReason(m_save, named ? QString() : localized(QStringLiteral("common.saveNeedsName")));
}

void ProfilesSettingsTab::saveEdit()
{
    if (!m_draft)
        return;
    const EnvironmentProfile draft = *m_draft;
    const bool creating = m_creatingNew;
    // The draft state is cleared before the model changes, so the rebuild that the model's signals
    // schedule shows plain rows and no editor.
    m_draft.reset();
    m_editingId.reset();
    m_creatingNew = false;
    if (creating)
        m_config.profiles().append(draft);
    else
        m_config.profiles().replace(draft); // gone meanwhile: nothing changes
    // The keyboard goes to the saved row, not back to the window's start.
    m_frame.focusAfterRebuild({QStringLiteral("profile-edit-") + draft.id.toString(QUuid::WithoutBraces),
                               QStringLiteral("profiles-add")});
    // Scheduled here as well, so the editor closes even when replace changes nothing.
    scheduleRebuild();
    save();
}

void ProfilesSettingsTab::cancelEdit()
{
    // With nothing being edited there is nothing to close, and no rebuild is scheduled.
    if (!m_draft && !m_creatingNew && !m_editingId)
        return;
    // A new profile also has m_editingId set, but it has no row, so focus falls back to the add
    // button.
    if (m_editingId)
        m_frame.focusAfterRebuild({QStringLiteral("profile-edit-") + m_editingId->toString(QUuid::WithoutBraces),
                                   QStringLiteral("profiles-add")});
    m_draft.reset();
    m_editingId.reset();
    m_creatingNew = false;
    scheduleRebuild();
}

void ProfilesSettingsTab::deleteProfile(const QUuid &profileId)
{
    // A copy: the caller's id may live in the very record that goes.
    const QUuid id = profileId;
    // Stops when the frame's rowDeleted returns false, leaving the model untouched.
    if (!m_frame.rowDeleted(m_config.profiles().sortedByOrder(), id, QStringLiteral("profile-delete-")))
        return;
    // The store hands the active mark on to the first profile left.
    m_config.profiles().remove(id);
    save();
}

void ProfilesSettingsTab::moveUp(qsizetype position)
{
    // The positions come from the row's build; the handle calls moveUp only for rows past the
    // first and moveDown only for rows before the last.
    m_config.profiles().move(position, position - 1);
    save();
}

void ProfilesSettingsTab::moveDown(qsizetype position)
{
    m_config.profiles().move(position, position + 1);
    save();
}

void ProfilesSettingsTab::windowWillClose()
{
    // Drops an open draft without writing it to the model; no rebuild is scheduled here.
    m_draft.reset();
    m_editingId.reset();
    m_creatingNew = false;
}

void ProfilesSettingsTab::save()
{
    // saveAll is optional in the context; without it, changes stay in the model only.
    if (m_context.saveAll)
        m_context.saveAll();
}
