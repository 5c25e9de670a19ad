#pragma once

#include "state/EnvironmentProfile.h"
#include "state/OverallState.h"
#include "state/ServiceStatus.h"

#include <QMenu>
#include <QPushButton>

#include <functional>
#include <optional>

// The run states of a profile's services, in the order of the services'
// list, for its status dots.
QList<ServiceRunState> profileDotStates(const EnvironmentProfile &profile, const QList<ServiceStatus> &services);

// The profile menu's items: one per profile (checked while active) with its
// services' status dots drawn as coloured circles at the right end, a
// separator, and "Show All Services" (checked while on).
class ProfileMenu : public QMenu
{
    Q_OBJECT
public:
    explicit ProfileMenu(QWidget *parent = nullptr);

    struct Item {
        QUuid id;
        QString name;
        bool active = false;
        QList<ServiceRunState> dots;
    };
    void setItems(const QList<Item> &profiles, bool showAll, std::function<void(const QUuid &)> choose,
                  std::function<void()> toggleShowAll);

    static QColor dotColor(ServiceRunState state, const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int dotsWidth(qsizetype count) const;
};

// The profile bar's menu button: a dot coloured by the overall state, the
// label and a chevron; it opens ProfileMenu.
class ProfileMenuButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ProfileMenuButton(QWidget *parent = nullptr);

    void setLook(OverallState overall, const QString &label);
    QString label() const { return m_label; }
    OverallState overall() const { return m_overall; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont labelFont() const;

    OverallState m_overall = OverallState::allRunning;
    QString m_label;
};
