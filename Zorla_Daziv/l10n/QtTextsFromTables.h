#pragma once

#include <QString>
#include <QTranslator>

// Qt's own texts that the program shows — the standard buttons of its message
// boxes and dialogs, the context menu of its text fields, the file dialog — read from the
// program's own tables, so they are in the chosen language whether or not Qt
// has a catalogue for it. Installed after Qt's catalogue, so it is asked
// first; a text it does not carry is left to Qt's catalogue.
class QtTextsFromTables : public QTranslator
{
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
