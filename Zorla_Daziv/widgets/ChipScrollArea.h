#pragma once

#include <QScrollArea>

// A row of chips wider than its place: it scrolls sideways with either wheel
// (a mouse has only the vertical one) and fades out at an edge where more
// chips lie beyond. It is no Tab stop itself; its chips are.
class ChipScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ChipScrollArea(QWidget *parent = nullptr);

    // Whether chips lie beyond the left or the right edge.
    bool moreBefore() const;
    bool moreAfter() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_fades;
};
