#pragma once

#include "network/DiagnosticReport.h"

#include <QColor>
#include <QString>

// How a status or a verdict signal looks: its symbol's name, a glyph that
// stands for it and its colour (green, amber, red).
struct StatusLook {
    QString symbol;   // "checkmark.circle.fill", "exclamationmark.triangle.fill", "xmark.octagon.fill"
    QString glyph;
    QColor color;

    static StatusLook of(ProbeResult::Status status);
    static StatusLook of(DiagnosticVerdict::Signal signal);
};
