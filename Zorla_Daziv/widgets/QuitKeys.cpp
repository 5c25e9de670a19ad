#include "widgets/QuitKeys.h"

#include <QShortcut>
#include <QWidget>

namespace QuitKeys {

QKeySequence sequence()
{
    // A platform theme without key bindings has none for Quit.
    const QKeySequence standard(QKeySequence::Quit);
    return standard.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : standard;
}

void attach(QWidget *window, const std::function<void()> &quit)
{
    if (!window || !quit)
        return;
    auto *shortcut = new QShortcut(sequence(), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, quit);
}

} // namespace QuitKeys
