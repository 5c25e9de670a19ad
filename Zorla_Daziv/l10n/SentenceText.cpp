#include "l10n/SentenceText.h"

#include "l10n/TextLookup.h"

namespace {

// What may follow a sentence's stop: closing quotes and brackets, and the
// marks that end an isolated value.
bool closesAfterStop(QChar c)
{
    switch (c.unicode()) {
    case u')':
    case u']':
    case u'"':
    case u'\'':
    case 0x2019: // ’
    case 0x201D: // ”
    case 0x00BB: // »
    case 0x300D: // 」
    case 0x300F: // 』
    case 0xFF09: // ）
    case 0x2069: // end of an isolate
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x202C: // end of an embedding
        return true;
    default:
        return false;
    }
}

bool endsSentence(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case 0x2026: // …
    case 0x3002: // 。
    case 0xFF01: // ！
    case 0xFF1F: // ？
    case 0xFF0E: // ．
    case 0x0964: // ।
    case 0x061F: // ؟
    case 0x06D4: // ۔
    case 0x037E: // Greek question mark
        return true;
    default:
        return false;
    }
}

bool hasItsStop(const QString &text)
{
    qsizetype at = text.size();
    while (at > 0 && (text.at(at - 1).isSpace() || closesAfterStop(text.at(at - 1))))
        --at;
    return at > 0 && endsSentence(text.at(at - 1));
}

} // namespace

QString localizedSentences(const QStringList &parts)
{
    QStringList texts;
    for (const QString &part : parts) {
        if (const QString text = part.trimmed(); !text.isEmpty())
            texts.append(text);
    }
    // A phrase alone (a state) is said as it is.
    if (texts.size() == 1)
        return texts.constFirst();
    QString said;
    for (const QString &text : std::as_const(texts)) {
        const QString sentence = hasItsStop(text) ? text : localized(QStringLiteral("common.sentence"), {text});
        said = said.isEmpty() ? sentence : localized(QStringLiteral("common.sentences"), {said, sentence});
    }
    return said;
}
