#pragma once

#include "network/window/DiagnoseView.h"

#include <QPointer>
#include <QWidget>

// The one floating window that diagnoses a host and port. Opening another
// replaces it; closing it (close box, Close, Escape) deletes it with its view.
class DiagnoseWindow : public QWidget
{
    Q_OBJECT
public:
    // Main thread. The diagnosis starts at once.
    static void show(const QString &host, quint16 port, const std::optional<QString> &bonjourName,
                     const QString &displayName, DiagnoseView::Runner runner = NetworkDiagnostics::systemRunner());

    // The open window, if any.
    static DiagnoseWindow *current();

    DiagnoseView *view() const { return m_view; }

private:
    DiagnoseWindow(const QString &host, quint16 port, const std::optional<QString> &bonjourName,
                   const QString &displayName, DiagnoseView::Runner runner);

    DiagnoseView *m_view = nullptr;
    static QPointer<DiagnoseWindow> s_current;
};
