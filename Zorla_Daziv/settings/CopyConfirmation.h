#pragma once

#include <QObject>

// The short "Copied" confirmation after a copy to the clipboard: on with
// each copy, off when the reset queued by the first copy still pending runs.
// Every copy queues its own reset; a later copy does not push an earlier
// reset back.
class CopyConfirmation : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultMs = 1500;

    explicit CopyConfirmation(QObject *parent = nullptr);

    bool isOn() const { return m_on; }
    // Turns the confirmation on and queues its reset.
    void trigger();

    // Tests may shorten the wait.
    void setIntervalMs(int ms) { m_intervalMs = ms; }

    // Clears the clipboard and puts `text` on it as plain text.
    static void copyText(const QString &text);

Q_SIGNALS:
    void changed(bool on);

private:
    void set(bool on);

    bool m_on = false;
    int m_intervalMs = defaultMs;
};
