#include "widgets/Announcement.h"

#include <QApplication>
#include <QWidget>

namespace Announcement {

namespace {

constexpr char keeperName[] = "zorla-announcement";

// Keeps a control's own description while it says an announcement, and
// gives it back when the focus leaves the control.
class DescriptionKeeper : public QObject
{
public:
    explicit DescriptionKeeper(QWidget *control)
        : QObject(control)
        , m_control(control)
        , m_own(control->accessibleDescription())
    {
        setObjectName(QLatin1String(keeperName));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *) {
            if (old == m_control)
                restore();
        });
    }

    void restore()
    {
        disconnect(qApp, nullptr, this, nullptr);
        setObjectName(QString());
        m_control->setAccessibleDescription(m_own);
        deleteLater();
    }

private:
    QWidget *m_control;
    QString m_own;
};

// Says `text` as the description of `control`, keeping its own.
void say(QWidget *control, const QString &text)
{
    if (!control->findChild<DescriptionKeeper *>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly))
        new DescriptionKeeper(control);
    control->setAccessibleDescription(text);
}

} // namespace

void focusTelling(QWidget *control, const QString &text)
{
    if (text.isEmpty()) {
        control->setFocus(Qt::OtherFocusReason);
        return;
    }
    say(control, text);
    control->setFocus(Qt::OtherFocusReason);
    // A window that is not active takes no focus now: no word is left behind.
    if (control->hasFocus())
        return;
    if (auto *keeper = control->findChild<DescriptionKeeper *>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly))
        keeper->restore();
}

void tell(const QWidget *within, const QString &text, const QWidget *except)
{
    QWidget *focused = QApplication::focusWidget();
    if (!within || !focused || text.isEmpty() || focused->window() != within->window())
        return;
    if (except && (focused == except || except->isAncestorOf(focused)))
        return;
    say(focused, text);
}

} // namespace Announcement
