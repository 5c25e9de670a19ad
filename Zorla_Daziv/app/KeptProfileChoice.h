#pragma once

#include <QObject>
#include <QString>

class ConfigModel;

// The profile bar's choice as the user left it: the active profile, and
// whether every service is shown. Restored at launch and kept in the
// preferences at each change, so a restart shows what was chosen.
class KeptProfileChoice : public QObject
{
    Q_OBJECT
public:
    // `config` must outlive this object.
    explicit KeptProfileChoice(ConfigModel *config, QObject *parent = nullptr);

    // Once the profiles are loaded: the kept profile while it is still one
    // of them, else the first (none without profiles), and the kept
    // show-all choice. From then on every change is kept.
    void restore();

private:
    void keepActiveProfile();
    void keepShowAll();

    ConfigModel *m_config;
    bool m_following = false;
};
