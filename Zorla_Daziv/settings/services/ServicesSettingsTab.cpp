#include "settings/services/ServicesSettingsTab.h"

#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "platform/Background.h"
#include "settings/SettingsLabel.h"
#include "settings/services/DiscoverySection.h"
#include "widgets/DesktopFileChooser.h"
#include "settings/services/ScriptViewerWindow.h"
#include "settings/services/ServiceEditor.h"
#include "settings/services/ServiceRow.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/AccessibleMenus.h"
#include "widgets/SymbolPushButton.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

ServicesSettingsTab::ServicesSettingsTab(const SettingsContext &context, QWidget *parent,
                                         std::shared_ptr<FileChooser> chooser)
    : SettingsPane(parent)
    , m_context(context)
    , m_config(context.state->config())
    , m_chooser(chooser ? std::move(chooser) : std::make_shared<DesktopFileChooser>())
    , m_frame(this, localized(QStringLiteral("servicesTab.title")), [this] { rebuild(); })
    , m_list(m_frame.list())
{
    auto *add = m_frame.addHeaderButton(QStringLiteral("plus"), localized(QStringLiteral("common.add")),
                                        QStringLiteral("services-add"));
    auto *menu = new QMenu(add);
    menu->setObjectName(QStringLiteral("services-add-menu"));
    QAction *empty = menu->addAction(localized(QStringLiteral("servicesTab.emptyService")));
    empty->setObjectName(QStringLiteral("services-add-empty"));
    connect(empty, &QAction::triggered, this, &ServicesSettingsTab::addEmptyService);
    QAction *discover = menu->addAction(localized(QStringLiteral("servicesTab.discoverProjects")));
    discover->setObjectName(QStringLiteral("services-add-discover"));
    connect(discover, &QAction::triggered, this, &ServicesSettingsTab::discoverProjects);
    // Opened with popup() by a click, a key or a screen reader's action, not
    // as the button's own menu, whose event loop would hold the caller.
    AccessibleMenus::attach(add, menu);

    // A change comes as several signals: the rows are built again once.
    connect(&m_config.services(), &RecordListSignals::changed, this, &ServicesSettingsTab::scheduleRebuild);
    rebuild();
}

ServicesSettingsTab::~ServicesSettingsTab()
{
    // The editor works on the draft, a member: it goes first, before a
    // close of this pane (a window of its own) could move the focus out of
    // its fields and have them commit into a draft already gone.
    delete m_editor;
}

ServiceEditor *ServicesSettingsTab::editor() const
{
    return m_editor;
}

void ServicesSettingsTab::scheduleRebuild()
{
    m_frame.scheduleRebuild();
}

void ServicesSettingsTab::rebuild()
{
    m_frame.cancelScheduledRebuild();
    // An existing service deleted meanwhile (by the API) takes its editor along.
    if (m_draft && !m_draft->isNew() && !m_config.services().contains(m_draft->config().id))
        closeEditor();
    // The editor keeps its state (a port being typed, the fold) across rebuilds.
    m_frame.takeRows(m_editor);

    if (m_showDiscovery && !m_discovered.isEmpty()) {
        auto *discovery = new DiscoverySection(
            m_discovered,
            [this](const DiscoveredProject &project) {
                for (const ServiceConfig &service : m_config.services()) {
                    if (service.workingDirectory == project.path)
                        return true;
                }
                return false;
            },
            this);
        connect(discovery, &DiscoverySection::addRequested, this, &ServicesSettingsTab::addDiscoveredProject);
        connect(discovery, &DiscoverySection::dismissRequested, this, &ServicesSettingsTab::dismissDiscovery);
        m_list->addWidget(discovery);
    }

    const QList<ServiceConfig> sorted = m_config.services().sortedByOrder();
    // A new service shows where the stable sort would put it once added.
    qsizetype newAt = -1;
    if (m_draft && m_draft->isNew()) {
        newAt = sorted.size();
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            if (sorted.at(i).order > m_draft->config().order) {
                newAt = i;
                break;
            }
        }
    }
    for (qsizetype i = 0; i <= sorted.size(); ++i) {
        if (i == newAt)
            m_list->addWidget(m_editor);
        if (i == sorted.size())
            break;
        const ServiceConfig &service = sorted.at(i);
        if (m_draft && !m_draft->isNew() && m_draft->config().id == service.id) {
            m_list->addWidget(m_editor);
            continue;
        }
        ServiceRow::Actions actions{
            [this, i] { moveServiceUp(i); },
            [this, i] { moveServiceDown(i); },
            [this, id = service.id] { beginEdit(id); },
            [this, id = service.id] { deleteService(id); },
        };
        m_list->addWidget(new ServiceRow(service, i > 0, i < sorted.size() - 1, std::move(actions), this));
    }
    if (sorted.isEmpty() && !m_draft) {
        m_frame.addEmptyNote(localized(QStringLiteral("servicesTab.empty")), QStringLiteral("services-empty"));
    }
    if (m_editor)
        m_editor->refresh();
    m_frame.showList();
}

void ServicesSettingsTab::openEditor(ServiceDraft draft)
{
    closeEditor();
    m_draft = std::make_shared<ServiceDraft>(std::move(draft));
    m_editor = new ServiceEditor(
        *m_draft, [this]() -> const QList<ServiceConfig> & { return m_config.services().all(); }, *m_chooser,
        [this](const QString &path) { viewScript(path); }, this);
    connect(m_editor, &ServiceEditor::saveRequested, this, &ServicesSettingsTab::saveEdit);
    connect(m_editor, &ServiceEditor::cancelRequested, this, &ServicesSettingsTab::cancelEdit);
    m_frame.focusAfterRebuild({QStringLiteral("service-name")});
    rebuild();
}

void ServicesSettingsTab::closeEditor()
{
    if (m_editor) {
        // It refers to the draft until it is deleted, and one with the focus
        // stays until the rebuild has given the focus to the row.
        ServiceEditor *editor = std::exchange(m_editor, nullptr);
        connect(editor, &QObject::destroyed, [draft = std::exchange(m_draft, nullptr)] { Q_UNUSED(draft); });
        m_frame.retire(editor);
    }
    m_draft.reset();
}

void ServicesSettingsTab::addEmptyService()
{
    // Placed after the last service, where it is shown while being made.
    ServiceConfig service = ServiceTemplates::emptyService();
    service.order = m_config.services().nextOrder();
    openEditor(ServiceDraft::creating(service));
}

void ServicesSettingsTab::beginEdit(const QUuid &serviceId)
{
    const std::optional<ServiceConfig> service = m_config.services().find(serviceId);
    if (!service)
        return;
    openEditor(ServiceDraft::editing(*service));
}

void ServicesSettingsTab::saveEdit()
{
    if (!m_draft || !ServiceValidation::canSave(m_draft->config()))
        return;
    const bool creating = m_draft->isNew();
    const std::optional<ServiceConfig> stored = m_config.services().find(m_draft->config().id);
    ServiceConfig config = m_draft->toStore(creating ? std::nullopt : stored);
    // After the last one, also when another came meanwhile.
    if (creating)
        config.order = std::max(config.order, m_config.services().nextOrder());
    focusRowAfterRebuild(config.id);
    closeEditor();
    if (creating)
        m_config.services().append(config); // joins the active profile
    else if (stored)
        m_config.services().replace(config); // keeps its run state
    scheduleRebuild();
    save();
}

void ServicesSettingsTab::cancelEdit()
{
    if (m_draft)
        focusRowAfterRebuild(m_draft->config().id);
    closeEditor();
    scheduleRebuild();
}

void ServicesSettingsTab::focusRowAfterRebuild(const QUuid &serviceId)
{
    // The keyboard goes to the saved row, not back to the window's start.
    m_frame.focusAfterRebuild({QStringLiteral("service-edit-") + serviceId.toString(QUuid::WithoutBraces),
                               QStringLiteral("services-add")});
}

void ServicesSettingsTab::deleteService(const QUuid &serviceId)
{
    // A copy: the caller's id may live in the very record that goes.
    const QUuid id = serviceId;
    if (!m_frame.rowDeleted(m_config.services().sortedByOrder(), id, QStringLiteral("service-delete-")))
        return;
    if (m_draft && m_draft->config().id == id)
        closeEditor();
    // The store takes it out of every profile too.
    m_config.services().remove(id);
    save();
}

void ServicesSettingsTab::moveServiceUp(qsizetype position)
{
    if (m_config.services().move(position, position - 1))
        save();
}

void ServicesSettingsTab::moveServiceDown(qsizetype position)
{
    if (m_config.services().move(position, position + 1))
        save();
}

void ServicesSettingsTab::discoverProjects()
{
    const QString folder = AppSettings::value(Preferences::projectsScanDir);
    runInBackground<QList<DiscoveredProject>>(
        this, [folder] { return ServiceDiscoveryService::discover(folder); },
        [this](const QList<DiscoveredProject> &projects) {
            m_discovered = projects;
            m_showDiscovery = true;
            rebuild();
            Q_EMIT discoveryFinished();
        });
}

void ServicesSettingsTab::addDiscoveredProject(const DiscoveredProject &project)
{
    const ServiceConfig service = ServiceTemplates::fromProject(project, m_config.services().nextOrder());
    // The project's Add button goes: the keyboard goes on to the next
    // project still to add, else an earlier one, else the new service's row.
    QStringList next;
    QStringList earlier;
    bool after = false;
    for (const DiscoveredProject &other : std::as_const(m_discovered)) {
        if (other.path == project.path)
            after = true;
        else if (after)
            next.append(QStringLiteral("discovery-add-") + other.path);
        else
            earlier.prepend(QStringLiteral("discovery-add-") + other.path);
    }
    m_frame.focusAfterRebuild(next + earlier
                              + QStringList{QStringLiteral("service-edit-") + service.id.toString(QUuid::WithoutBraces)});
    m_config.services().append(service);
    save();
}

void ServicesSettingsTab::dismissDiscovery()
{
    m_showDiscovery = false;
    scheduleRebuild();
}

void ServicesSettingsTab::windowWillClose()
{
    closeEditor();
    scheduleRebuild();
}

void ServicesSettingsTab::viewScript(const QString &path)
{
    ScriptViewerWindow::show(path);
}

void ServicesSettingsTab::save()
{
    if (m_context.saveAll)
        m_context.saveAll();
}
