#pragma once

#include "support/UpdateFeed.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class UpdateManager;

// The window that offers a newer release: its version, a link to its
// notes, and Install, Skip This Version and Later. Install fetches and checks
// the file through the manager and hands it to the install command; the
// window shows the progress and any failure. One window at a time.
class UpdateWindow : public QWidget
{
    Q_OBJECT
public:
    // Main thread. Replaces an open window.
    static UpdateWindow *show(UpdateManager *manager, const UpdateItem &item, const QString &currentVersion);
    static UpdateWindow *current();

    UpdateWindow(UpdateManager *manager, const UpdateItem &item, const QString &currentVersion,
                 QWidget *parent = nullptr);

private:
    void install();
    void showProgress(qint64 received, qint64 total);
    void installFailed(const QString &reason);

    UpdateManager *m_manager;
    const UpdateItem m_item;
    QLabel *m_status = nullptr;
    QPushButton *m_install = nullptr;
    QProgressBar *m_progress = nullptr;
    static QPointer<UpdateWindow> s_current;
};
