#pragma once

#include <QObject>

class ConfigStore;
class DazivState;
class QTimer;

// The running program: owns the state store and the long-lived services,
// loads the configuration at launch and saves it after every change.
// Everything here runs on the main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The delegate that launched; null before launch. Cleared only when that
    // delegate is destroyed, so it never dangles.
    static AppDelegate *shared();

    DazivState *dazivState() const;
    ConfigStore *configStore() const;

    // The launch sequence; makes this delegate the shared one first.
    void applicationDidFinishLaunching();
    // Stops what runs, saves the configuration and stops the HTTP API.
    void applicationWillTerminate();

    // Rewrites the five configuration files from the store. True only when
    // every file was written; each failure is logged by the writer.
    bool saveAllConfig();

private:
    DazivState *m_dazivState = nullptr;
    ConfigStore *m_configStore = nullptr;
};
