#pragma once

#include "settings/services/StartCommand.h"
#include "state/ServiceConfig.h"

#include <QList>

#include <optional>

struct DiscoveredProject;

// The service being edited: a copy of its configuration with the editor's
// start fields. Nothing reaches the store until the pane saves what
// toStore() answers.
//
// The start command is composed from the fields only once one of them has
// been changed, so opening and saving a service keeps its stored command to
// the byte.
class ServiceDraft
{
public:
    // An existing service, its start fields inferred from its command.
    static ServiceDraft editing(const ServiceConfig &config);
    // A new service from the template (direct mode, empty fields).
    static ServiceDraft creating(const ServiceConfig &config);

    const ServiceConfig &config() const { return m_config; }
    // For the fields edited as they are (name, port, switches, …).
    ServiceConfig &config() { return m_config; }
    bool isNew() const { return m_new; }

    const StartFields &start() const { return m_start; }
    void setStartMode(StartMode mode);
    void setDirectCommand(const QString &text);
    void setScriptPath(const QString &text);
    void setScriptArgs(const QString &text);
    void setAdvancedCommand(const QString &text);

    // The script field as a path; empty without one.
    QString resolvedScriptPath() const;
    // An item (file or folder) is there.
    bool scriptExists() const;

    // What Save writes over `stored`, the store's entry for the id now (none
    // for a new service): the store's current order and health-check
    // address are kept, and that address becomes the saved URL when it was
    // the URL the editor opened with or the template's.
    ServiceConfig toStore(const std::optional<ServiceConfig> &stored) const;
    // The health-check address that Save writes over `stored` (see above).
    std::optional<QString> healthAddress(const std::optional<ServiceConfig> &stored) const;

private:
    ServiceDraft(const ServiceConfig &config, bool isNew);
    void compose();

    ServiceConfig m_config;
    StartFields m_start;
    bool m_new = false;
    bool m_startTouched = false;
    // The URL the editor opened with, which a health URL equal to it follows.
    QString m_openedURL;
};

namespace ServiceTemplates {

// "http://localhost:<port>".
QString loopbackURL(qint64 port);
// The Add menu's empty service (new id, order 0).
ServiceConfig emptyService();
// A service for a found project, listed after `order` others.
ServiceConfig fromProject(const DiscoveredProject &project, qint64 order);

} // namespace ServiceTemplates

namespace ServiceValidation {

// The first rule the configuration breaks, as its message; none when it
// breaks none. `services` is the store's list, in its own order.
std::optional<QString> firstProblem(const ServiceConfig &config, const QList<ServiceConfig> &services);
// Whether Save is offered: a name, a start command, a port in 1…65535, and
// for a remote service a host and user that ssh can be given.
bool canSave(const ServiceConfig &config);
// Why Save is not offered, as the text the inert Save button says; none
// when it is.
std::optional<QString> saveBlocker(const ServiceConfig &config);

} // namespace ServiceValidation
