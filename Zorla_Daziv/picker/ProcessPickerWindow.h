#pragma once

#include "picker/PickerContext.h"

#include <QPointer>
#include <QWidget>

class ProcessPickerSheet;

// The floating window of the process picker: 540 × 450 at first, never
// smaller than 480 × 350, above the other windows where the window manager
// allows. It counts itself as an auxiliary window while open, and a
// language change retitles it and builds the picker anew (which scans
// again). Closing it drops the picker with its state.
class ProcessPickerWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize contentSize{540, 450};
    static constexpr QSize minimumContentSize{480, 350};

    explicit ProcessPickerWindow(const PickerContext &context);

    ProcessPickerSheet *sheet() const { return m_sheet; }

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape closes the window, as it closes the program's dialogs.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();

    PickerContext m_context;
    ProcessPickerSheet *m_sheet = nullptr;
};

// Opens the one picker window: a second request brings the open one forward
// with its state; after it closed, a new one starts afresh.
class ProcessPickerLauncher
{
public:
    explicit ProcessPickerLauncher(PickerContext context);
    ~ProcessPickerLauncher();

    void show();
    ProcessPickerWindow *window() const { return m_window.data(); }

private:
    PickerContext m_context;
    QPointer<ProcessPickerWindow> m_window;
};
