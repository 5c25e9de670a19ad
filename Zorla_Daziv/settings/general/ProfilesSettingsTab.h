#pragma once

#include "settings/ListPaneFrame.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPane.h"
#include "state/EnvironmentProfile.h"

#include <QUuid>

#include <optional>

class ConfigModel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The profiles: listed by order with the active one marked, edited in a
// draft (new or a copy of one), deleted, and moved up and down. Save,
// Delete and the arrows change the store and then save the configuration;
// nothing else does.
class ProfilesSettingsTab : public SettingsPane
{
    Q_OBJECT
public:
    ProfilesSettingsTab(const SettingsContext &context, QWidget *parent = nullptr);

    // A new draft: every service ticked, ordered after the profiles there are.
    void addProfile();
    void beginEdit(const QUuid &profileId);
    void setServiceIncluded(const QUuid &serviceId, bool included);
    void setDraftName(const QString &name);
    void saveEdit();
    void cancelEdit();
    void deleteProfile(const QUuid &profileId);
    // Positions in the list sorted by order.
    void moveUp(qsizetype position);
    void moveDown(qsizetype position);

    void windowWillClose() override;

    const std::optional<EnvironmentProfile> &draft() const { return m_draft; }
    bool isCreatingNew() const { return m_creatingNew; }
    std::optional<QUuid> editingProfileId() const { return m_editingId; }

    // The services of a profile as one line: "emoji name" joined by " · ",
    // in store order; the "no services" text when none is configured.
    static QString servicesSummary(const ConfigModel &config, const EnvironmentProfile &profile);

private:
    // Save is inert, saying why, while the profile has no name.
    void showSaveReason();
    void scheduleRebuild();
    void rebuild();
    QWidget *row(const EnvironmentProfile &profile, qsizetype position, qsizetype count);
    QWidget *editor();
    void save();

    SettingsContext m_context;
    ConfigModel &m_config;
    std::optional<QUuid> m_editingId;
    std::optional<EnvironmentProfile> m_draft;
    bool m_creatingNew = false;
    ListPaneFrame m_frame;
    QVBoxLayout *m_list;
    QPushButton *m_save = nullptr;
};
