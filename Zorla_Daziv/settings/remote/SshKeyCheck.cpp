/*
 * Runs the SSH key check through the runner and keeps its state. fieldsChanged resets the state
 * and restarts the 600 ms single-shot timer, whose timeout checks the values held then. check can
 * also be called directly; it stops the timer. Each run owns a fresh QObject held in m_running,
 * and an answer whose object is no longer m_running is dropped.
 */
#include "settings/remote/SshKeyCheck.h"

#include "platform/SshCommandLine.h"

SshKeyCheck::SshKeyCheck(RemoteOptimization runner, QObject *parent)
    : QObject(parent)
    , m_runner(std::move(runner))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(600);
    connect(&m_settle, &QTimer::timeout, this, [this] { check(m_host, m_user); });
}

void SshKeyCheck::fieldsChanged(const QString &host, const QString &user)
{
    endRunningCheck();
    m_host = host;
    m_user = user;
    setState(State::unknown);
    m_settle.start();
}

void SshKeyCheck::check(const QString &host, const QString &user)
{
    m_settle.stop();
    if (host != m_host || user != m_user) {
        endRunningCheck();
        m_host = host;
        m_user = user;
        setState(State::unknown);
    }
    if (m_host.isEmpty() || m_user.isEmpty() || !SshCommandLine::isValidHost(m_host) || !SshCommandLine::isValidUser(m_user)) {
        setState(State::unknown);
        return;
    }
    // For the same fields, a check that is running or already verified dials nothing again.
    if (m_state == State::checking || m_state == State::verified)
        return;
    setState(State::checking);
    auto *running = new QObject(this);
    m_running = running;
    m_runner.askSystem(host, user, running, [this, host, user, running](const RemoteOptimization::Result &result) {
        // An ended check may still answer before its object goes.
        if (running != m_running)
            return;
        endRunningCheck();
        if (host != m_host || user != m_user)
            return;
        // Whatever went wrong, the key is not known to work.
        const auto *output = std::get_if<RemoteOptimization::Output>(&result);
        // Any result that is not Output counts as missing; only real output gives verified along
        // with the system name.
        m_system = output ? systemName(output->standardOutput) : QString();
        setState(output ? State::verified : State::missing);
    });
}

QString SshKeyCheck::systemName(const QString &unameOutput)
{
    return RemoteOptimization::systemName(unameOutput);
}

void SshKeyCheck::setState(State state)
{
    // m_system is cleared on every state other than verified, even when the state is unchanged, so
    // remoteSystem is empty unless the key was verified.
    if (state != State::verified)
        m_system.clear();
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void SshKeyCheck::endRunningCheck()
{
    if (m_running)
        m_running->deleteLater();
    m_running = nullptr;
}
