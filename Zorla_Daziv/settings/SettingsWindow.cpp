/*
 * Keeps one settings window. show() raises an open window, or builds one, sizes it to the screen,
 * records it in s_current and shows it centred. The constructor puts in the accessibility factory
 * once per process, makes the view on the table's first tab and follows the language with the
 * title. On closing, the pane drops its draft, s_current is cleared, the view is deleted later and
 * the whole configuration is saved; WA_DeleteOnClose then removes the window itself.
 */
#include "settings/SettingsWindow.h"

#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "platform/Diagnostics.h"
#include "settings/SettingsPanes.h"
#include "settings/SettingsView.h"
#include "widgets/OneWindow.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

// A QPointer nulls itself when the window is destroyed, so current() gives null rather than a
// dangling pointer.
QPointer<SettingsWindow> SettingsWindow::s_current;

namespace {
// The frame assumed without a screen: 0.6 × 1400 and 0.7 × 900 give 840 × 630.
constexpr QSize noScreen(1400, 900);
constexpr int maxWidth = 980;
constexpr int maxHeight = 720;
// A plain widget is a "filler" to screen readers; this one is a window.
QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    // Asked for every class; any other class gets null, which leaves it to Qt's own interfaces.
    if (className == QLatin1String("SettingsWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

SettingsWindow::SettingsWindow(const SettingsContext &context)
    : QWidget(nullptr, Qt::Window)
    , m_context(context)
    , m_view(new SettingsView(context, SettingsPanes::tabs().first(), this))
{
    // Built once, so the factory goes in on the first window only, however many windows follow.
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(windowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleAsWindow);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(localized(QStringLiteral("settings.title")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setMinimumSize(SettingsView::minimumWidth, SettingsView::minimumHeight);
    if (m_context.languages) {
        connect(m_context.languages, &LanguageManager::languageDidChange, this,
                [this] { setWindowTitle(localized(QStringLiteral("settings.title"))); });
    }
}

SettingsWindow *SettingsWindow::current()
{
    return s_current.data();
}

QSize SettingsWindow::initialSize(const std::optional<QSize> &screen)
{
    const QSize frame = screen.value_or(noScreen);
    // For 1920 × 1080: 1152 capped to 980, 756 capped to 720. For 1024 × 768: 614 × 537, which
    // show widens to the minimum of 700.
    return {std::min(int(frame.width() * 0.6), maxWidth), std::min(int(frame.height() * 0.7), maxHeight)};
}

void SettingsWindow::show(const SettingsContext &context)
{
    if (OneWindow::raiseIfOpen(s_current))
        return;
    auto *window = new SettingsWindow(context);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // No primary screen but some screen: the first one stands in.
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    window->resize(window->initialSize(screen ? std::optional<QSize>(screen->geometry().size()) : std::nullopt)
                       .expandedTo(window->minimumSize()));
    s_current = window;
    OneWindow::showCentred(window);
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // The base class accepts the event; the check below stops the teardown if it was ignored, or
    // if the content is already gone from an earlier close.
    QWidget::closeEvent(event);
    if (!event->isAccepted() || !m_view)
        return;
    // Drafts go before the save, so nothing half-edited is written.
    m_view->windowWillClose();
    // Only the recorded window clears the record, so a newer one stays current.
    if (s_current == this)
        s_current = nullptr;
    // The content goes now; the window itself when the loop turns.
    m_view->hide();
    m_view->deleteLater();
    m_view = nullptr;
    // A failed save is only logged: the window closes all the same.
    if (m_context.saveAll && !m_context.saveAll())
        Diagnostics::log(u"Settings", QStringLiteral("❌ configuration not fully saved on closing the settings window"));
}
