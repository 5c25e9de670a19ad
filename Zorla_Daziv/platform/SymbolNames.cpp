#include "platform/SymbolNames.h"

#include <QHash>

namespace SymbolNames {

namespace {

const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> files{
        {QStringLiteral("gearshape"), QStringLiteral("gear.svg")},
        {QStringLiteral("terminal.fill"), QStringLiteral("terminal-fill.svg")},
        {QStringLiteral("text.alignleft"), QStringLiteral("text-align-left.svg")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("clock-arrow-circlepath.svg")},
        {QStringLiteral("waveform.badge.magnifyingglass"), QStringLiteral("waveform-magnifyingglass.svg")},
        {QStringLiteral("play.fill"), QStringLiteral("play-fill.svg")},
        {QStringLiteral("stop.fill"), QStringLiteral("stop-fill.svg")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("arrow-clockwise.svg")},
        {QStringLiteral("chevron.up"), QStringLiteral("chevron-up.svg")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down.svg")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("ellipsis-circle.svg")},
    };
    return files;
}

} // namespace

QString resourcePath(const QString &symbol)
{
    const QString file = table().value(symbol);
    return file.isEmpty() ? QString() : QStringLiteral(":/icons/") + file;
}

QStringList knownSymbols()
{
    QStringList names = table().keys();
    names.sort();
    return names;
}

} // namespace SymbolNames
