#pragma once

#include <QString>
#include <QStringList>

// Parts of what a screen reader is told (a state, why a start failed, a
// port) read as the chosen language's sentences: each ends with its own
// stop ("." , "。", "।"), given one where it has none (the system's words,
// a short finding), and they follow each other as the language writes
// sentences ("Error. Port: 8080." , "エラー。ポート: 8080。"). Empty parts
// are left out; a part alone is returned as it is ("Error").
QString localizedSentences(const QStringList &parts);
