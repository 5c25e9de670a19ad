#pragma once

#include "SettingsFixture.h"
#include "remote/TestKeyring.h"
#include "settings/SettingsPanes.h"
#include "settings/remote/RemoteSettingsTab.h"

#include <memory>
#include <optional>

// Logins in a gnome-keyring on a private session bus, kept for a whole test
// class, with a home of the class's that each test's fixture then holds
// aside while it lives.
class PaneKeyring
{
public:
    // The keyring's home without the daemon yet, for a class that starts
    // other parts in it first.
    void makeHome()
    {
        if (!m_env)
            m_env.emplace();
    }
    // Starts the daemon: whether the keyring is there to use; why() says
    // why not.
    bool start()
    {
        makeHome();
        m_keyring.emplace(m_env->path("bus"));
        return m_keyring->why().isEmpty();
    }
    QString why() const { return m_keyring ? m_keyring->why() : QString(); }
    void stop()
    {
        m_keyring.reset();
        m_env.reset();
    }

private:
    std::optional<TestEnvironment> m_env; // first: the keyring's bus is configured here
    std::optional<TestKeyring> m_keyring;
};

// The Remote pane over the settings fixture's real shell, made anew for each
// test; the pane goes before the shell it shows.
class RemotePaneFixture : public SettingsFixture
{
public:
    ~RemotePaneFixture() { closePane(); }

    // Shows a pane of the usual width with this fixture's context, or with
    // one the test has changed.
    void makePane(int height = 900) { makePane(context(), height); }
    void makePane(const SettingsContext &context, int height = 900)
    {
        m_pane.reset(static_cast<RemoteSettingsTab *>(SettingsPanes::make(SettingsTab::remote, context, nullptr)));
        m_pane->resize(720, height);
        m_pane->show();
    }
    void closePane() { m_pane.reset(); }
    RemoteSettingsTab *pane() const { return m_pane.get(); }

private:
    std::unique_ptr<RemoteSettingsTab> m_pane;
};
