#pragma once

#include "runtime/ServiceDiscoveryService.h"
#include "settings/ListPaneFrame.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "settings/services/ServiceDraft.h"

#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

class ConfigModel;
class FileChooser;
class QVBoxLayout;
class ServiceEditor;

// The services: listed by order, moved up and down, deleted (each saved at
// once), added from the empty template or from the projects found in the
// projects folder, and edited inline in a draft that only Save writes.
//
// A new service stays out of the store until it is saved, so a new service
// left unsaved (another editor opened, the pane left, the window closed)
// never reaches the popover, the API or services.json.
class ServicesSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    // `chooser` answers the folder and file panels; none: Qt's dialogs.
    ServicesSettingsTab(const SettingsContext &context, QWidget *parent = nullptr,
                        std::shared_ptr<FileChooser> chooser = nullptr);
    ~ServicesSettingsTab() override;

    void addEmptyService();
    void beginEdit(const QUuid &serviceId);
    void saveEdit();
    void cancelEdit();
    void deleteService(const QUuid &serviceId);
    // Positions in the list sorted by order.
    void moveServiceUp(qsizetype position);
    void moveServiceDown(qsizetype position);

    // Scans the projects folder (in the background) and shows what it found.
    void discoverProjects();
    void addDiscoveredProject(const DiscoveredProject &project);
    void dismissDiscovery();

    void windowWillClose() override;

    const ServiceDraft *draft() const { return m_draft.get(); }
    ServiceEditor *editor() const;
    const QList<DiscoveredProject> &discoveredProjects() const { return m_discovered; }

Q_SIGNALS:
    // A scan's result is in (for tests and screen readers alike).
    void discoveryFinished();

private:
    // The next rebuild gives the keyboard to this service's Edit.
    void focusRowAfterRebuild(const QUuid &serviceId);
    void scheduleRebuild();
    void rebuild();
    void openEditor(ServiceDraft draft);
    void closeEditor();
    void viewScript(const QString &path);
    void save();

    SettingsContext m_context;
    ConfigModel &m_config;
    std::shared_ptr<FileChooser> m_chooser;
    // On the heap: an editor that leaves with the focus still refers to it.
    std::shared_ptr<ServiceDraft> m_draft;
    QPointer<ServiceEditor> m_editor;
    QList<DiscoveredProject> m_discovered;
    bool m_showDiscovery = false;
    ListPaneFrame m_frame;
    QVBoxLayout *m_list;
};
