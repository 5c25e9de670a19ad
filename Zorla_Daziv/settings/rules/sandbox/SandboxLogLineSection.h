#pragma once

#include <QWidget>

class CapsuleButton;
class QLineEdit;
class QPushButton;
class SandboxEventDriver;
class SandboxNotifications;

// A log line to offer the target service's rules: typed, or taken from the
// six sample lines; then the quick actions (a burst of five errors, a test
// notification, closing the posted ones). Return in the field sends it
// rather than pressing the sheet's Done.
class SandboxLogLineSection : public QWidget
{
    Q_OBJECT
public:
    SandboxLogLineSection(SandboxEventDriver &driver, SandboxNotifications &notifications, QWidget *parent = nullptr);

    // The sample lines of the preset chips, in order.
    static const QStringList &presetLines();

    void applyPreset(const QString &line);
    // Sends the typed line and empties the field, if it went; with nothing
    // typed, says where the focus is that a line is needed.
    void send();
    // The target came or went.
    void refreshEnabled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *presets();

    SandboxEventDriver &m_driver;
    QLineEdit *m_field;
    QPushButton *m_send;
    CapsuleButton *m_burst = nullptr;
};
