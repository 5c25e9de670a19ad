#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class SandboxEventDriver;
class SmallStepper;

// The sandbox's made-up service events beside log lines, one section each.

// Failed health checks, so many in a row (3 unless changed, 1 to 20).
class SandboxHealthSection : public QWidget
{
    Q_OBJECT
public:
    SandboxHealthSection(SandboxEventDriver &driver, QWidget *parent = nullptr);
    // The target came or went.
    void refreshEnabled();

private:
    SandboxEventDriver &m_driver;
    SmallStepper *m_failures;
    QPushButton *m_trigger;
};

// The target's process ending with a code (1 unless changed); text that is
// no whole number keeps the last code. Return in the field does nothing.
class SandboxExitSection : public QWidget
{
    Q_OBJECT
public:
    SandboxExitSection(SandboxEventDriver &driver, QWidget *parent = nullptr);
    // The target came or went.
    void refreshEnabled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SandboxEventDriver &m_driver;
    QLineEdit *m_code;
    qint32 m_exitCode = 1;
    QPushButton *m_trigger;
};

// Every silence clock set back, as if nothing had been heard for long: it
// names no service, so it works without one.
class SandboxAbsenceSection : public QWidget
{
    Q_OBJECT
public:
    SandboxAbsenceSection(SandboxEventDriver &driver, QWidget *parent = nullptr);
};
