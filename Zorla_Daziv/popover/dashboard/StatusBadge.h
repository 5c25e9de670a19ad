#pragma once

#include "state/ServiceStatus.h"
#include "widgets/Palette.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class PulseTicker;

// The colour of a displayed state; stopped takes the secondary text colour.
QColor stateColor(EffectiveServiceState state, const QPalette &palette);

// A 10-pixel dot in the colour of a displayed state. Checking and stopping
// add a ring that pulses with the shared ticker, or stands still when the
// desktop asks to reduce motion. Its accessible name is the state's label.
class StatusBadge : public QWidget
{
    Q_OBJECT
public:
    StatusBadge(PulseTicker &ticker, std::function<bool()> reduceMotion, QWidget *parent = nullptr);
    ~StatusBadge() override;

    EffectiveServiceState state() const { return m_state; }
    void setState(EffectiveServiceState state);
    bool hasRing() const;
    // The ring's opacity as the next paint draws it (0 without a ring).
    double ringOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followTicker();
    void drawShapes(const QColor &color, qreal ratio);

    PulseTicker &m_ticker;
    std::function<bool()> m_reduceMotion;
    EffectiveServiceState m_state = EffectiveServiceState::stopped;
    bool m_joined = false;
    // The dot and the ring at full strength, in the colour they were drawn in.
    QPixmap m_drawn;
    QPixmap m_ring;
    QColor m_drawnColor;
};

// The localised name of a displayed state, in its colour.
class StatusLabel : public QWidget
{
    Q_OBJECT
public:
    explicit StatusLabel(QWidget *parent = nullptr);

    EffectiveServiceState state() const { return m_state; }
    QString text() const;
    void setState(EffectiveServiceState state);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    EffectiveServiceState m_state = EffectiveServiceState::stopped;
};
