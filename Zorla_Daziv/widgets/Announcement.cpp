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
            if (old != m_control)
                return;
            m_control->setAccessibleDescription(m_own);
            deleteLater();
        });
    }

private:
    QWidget *m_control;
    QString m_own;
};

} // namespace

void tell(const QWidget *within, const QString &text, const QWidget *except)
{
    QWidget *focused = QApplication::focusWidget();
    if (!within || !focused || text.isEmpty() || focused->window() != within->window())
        return;
    if (except && (focused == except || except->isAncestorOf(focused)))
        return;
    if (!focused->findChild<DescriptionKeeper *>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly))
        new DescriptionKeeper(focused);
    focused->setAccessibleDescription(text);
}

} // namespace Announcement
