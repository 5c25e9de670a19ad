#pragma once

#include <QToolButton>

#include <functional>

class QMenu;

// The header's menu over all services: a capsule badge "running/total" with
// a dot, opening the start / stop / restart items that apply.
class BulkActionMenu : public QToolButton
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> startAllStopped;
        std::function<void()> stopAllServices;
        std::function<void()> restartAllRunning;
    };

    explicit BulkActionMenu(Actions actions, QWidget *parent = nullptr);

    // Follows the counts: badge text, dot, help text and the items offered.
    void setCounts(qint64 running, qint64 total);
    // While a bulk action goes, the badge follows the counts but the name
    // and help text a reader hears keep still: a reader on the button would
    // hear every step.
    void keepNameStill();
    // The action has settled: the name says the counts once, and what
    // failed, when something did, is told where the focus is.
    void settle(const QString &failures);

    QString badgeText() const;
    QMenu *actionsMenu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont badgeFont() const;
    void rebuildItems();
    void describeCounts();

    Actions m_actions;
    QMenu *m_menu;
    qint64 m_running = 0;
    qint64 m_total = 0;
    bool m_nameStill = false;
};
