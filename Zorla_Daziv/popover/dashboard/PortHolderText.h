#pragma once

#include "state/ServiceStatus.h"
#include "widgets/WrappedText.h"

class ActionButton;

// Who holds a local service's port while the service is shown running with
// a process the program neither started nor took up ("Port 3000 is held by
// python3 -m http.server 3000 (PID 4242), a process Zorla Varuv did not
// start."), so that Stop and Restart, which end that process, are not taken
// for the ends of the service's own; and, while it is stopped or failed, the
// holder a Start would end, or what keeps it from starting: the other
// service whose process holds the port, or another user's process. Hidden
// otherwise. The holder's command is read off the main thread; the text
// shown may cut it, what a screen reader hears has it whole.
class PortHolderText : public WrappedText
{
    Q_OBJECT
public:
    // The holder's command is cut after `commandCharacters`: its start tells
    // what it is.
    PortHolderText(const QFont &font, int maxLines, qsizetype commandCharacters, QWidget *parent = nullptr);

    // Follows the service's status; changes only what differs.
    void follow(const ServiceStatus &status);

    // The sentence shown, as a screen reader hears it: with the holder's
    // whole command, which the text shown may cut. Empty while hidden.
    QString spokenText() const;

    // Dresses the service's Start as the holder bears on it, where the focus
    // is when a reader hears of it: unable to act, with the sentence as its
    // reason, while another service's process or another user's holds the
    // port (a start would be refused), while the service stops or while a
    // fix of it runs (a start waits for either); else able, described by
    // `description` and the sentence of a holder a Start ends.
    void dressStart(ActionButton *start, const ServiceStatus &status, const QString &description) const;

Q_SIGNALS:
    // Shown, hidden or its text changed.
    void changed();

private:
    void showPortHolder(const QString &command);
    void showText(const QString &text, const QString &toolTip, const QString &spoken);
    void hide();

    enum class OnStart { nothing, refused, endsPortHolder };

    qsizetype m_commandCharacters;
    OnStart m_onStart = OnStart::nothing; // what the text shown tells of a Start
    QString m_key; // of the text shown for a process holder
    QString m_spoken; // the text shown, with the holder's whole command
    qint64 m_port = 0;
    qint32 m_pid = 0;
    quint64 m_lookup = 0; // the newest look-up; an older one's answer is dropped
};
