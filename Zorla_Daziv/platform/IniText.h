#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The INI form of settings.ini, compatible with what QSettings reads and
// writes: keys of "[General]" stand alone, keys of another section "S" read
// as "S/key"; values are text with QSettings' quoting and escapes. An
// unquoted value with commas stays one text ("a, b"). Parsing never fails:
// lines it cannot read are skipped, as QSettings does.
namespace IniText {

QMap<QString, QString> parse(const QByteArray &bytes);
QByteArray serialize(const QMap<QString, QString> &values);

} // namespace IniText
