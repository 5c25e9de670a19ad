#pragma once

#include "runtime/ProcessOutput.h"
#include "runtime/ServiceFiles.h"
#include "state/ServiceConfig.h"

#include <QString>

#include <functional>

class HeldProcess;
class QObject;

// A local service's launch: its start command through the login shell in
// the service's folder, its output through the keeper program into its
// kept output. The keeper and the shell are started on a thread of their
// own (each start waits until the child runs its program, which on a busy
// machine waits for a core); the shell waits at its gate until its record
// is written there too, so a run of the program that ends meanwhile leaves
// nothing of the service running unrecorded, and one that ends later
// leaves it to be taken up.
namespace ServiceLaunch {

// `landed` gets the process, or null with the error, on the thread of
// `parent`, and nothing once `parent` is gone.
using Landed = std::function<void(HeldProcess *process, const QString &error)>;
void launch(const ServiceConfig &config, const ServiceFiles &files, ProcessOutput::Reader reader, QObject *parent,
            Landed landed);

} // namespace ServiceLaunch
