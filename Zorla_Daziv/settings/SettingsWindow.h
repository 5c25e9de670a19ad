#pragma once

#include "settings/SettingsContext.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class SettingsView;

// The one settings window. show() brings an open one to the front or builds
// a new one on the first pane of the table (General); the window counts
// itself as an auxiliary window while open, retitles itself when the
// language changes, and on closing lets the shown pane drop its draft, tears
// its content down and saves the whole configuration.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    // Main thread. The context's parts must outlive the window.
    static void show(const SettingsContext &context);
    // The open window, if any.
    static SettingsWindow *current();

    // The first size of the window for a screen of that size (none: no
    // screen): 0.6 × 0.7 of it, at most 980 × 720.
    static QSize initialSize(const std::optional<QSize> &screen);

    SettingsView *view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit SettingsWindow(const SettingsContext &context);

    SettingsContext m_context;
    SettingsView *m_view;
    static QPointer<SettingsWindow> s_current;
};
