#pragma once

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"

#include <QList>
#include <QString>
#include <QUuid>

// Where a local service's files live: in the output folder, its kept output
// ("<ID>.log", which the keeper program writes), its record and its stop
// mark (ServiceRecord). The folder and the state folder above it are made
// private and opened without following a link, and the files are made and
// opened relative to that handle, so a folder swapped for a link while the
// program runs is not written through (the keeper checks the same on its
// own).
struct ServiceFiles {
    QString folder; // private (0700), created when missing
    QString keeper; // the keeper program
    qint64 bytesPerFile = 4 * 1024 * 1024;

    // "<folder>/<ID>.log", "<folder>/<ID>.pid".
    QString outputPath(const QUuid &serviceId) const;
    QString recordPath(const QUuid &serviceId) const;
    // "<ID>.log".
    static QString outputName(const QUuid &serviceId);
    // Whether two paths name one file: through links when both are there, as
    // written otherwise.
    static bool isSameFile(const QString &a, const QString &b);

    // The folder, made when missing; closed with `error` when it cannot be.
    UniqueFd makeFolder(QString *error) const;
    // The folder as it is; closed when it is not there (or not the user's).
    UniqueFd openFolder(QString *error) const;
    // The output file in `folder`, made when missing, without following a
    // link and without blocking (a FIFO in its place must not hold the
    // caller); false with `error` when it is no regular file.
    static bool makeOutputFile(int folder, const QString &name, QString *error);
    // Removes what a write cut short left of the services' records, stop
    // marks and what was shown (their writer's temporaries, plain files of
    // this user's only, never through a link); nothing of another service's.
    void removeStaleTemporaries(const QList<QUuid> &serviceIds) const;
    // Why one of these files could not be written, as the user is told:
    // the program's own reasons in the user's language, the system's error
    // in its words.
    static QString failureText(const AtomicFile::Failure &failure);
};
