#pragma once

#include <QAbstractButton>

#include <functional>

class HoverFade;

// One of the frame's footer buttons: a symbol over the full width, 28 high,
// with a grey highlight while the pointer is over it. The highlight fades in
// 0.12 s unless the desktop asks to reduce motion.
class FooterIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    FooterIconButton(const QString &icon, const QString &label, bool active, std::function<void()> action,
                     std::function<bool()> reduceMotion, QWidget *parent = nullptr);

    bool isHovered() const;
    // How much of the hover highlight shows, 0 to 1.
    qreal highlight() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    bool m_active;
    HoverFade *m_hover;
};
