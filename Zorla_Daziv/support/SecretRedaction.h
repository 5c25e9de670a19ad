#pragma once

#include <QString>

// Takes secrets out of log text before it leaves the machine in a bug
// report: passwords in URLs ("postgres://user:…@host", "/" and "@" in them
// included), the values of keys named like password, secret, token, api-key or
// authorization ("DB_PASSWORD=…", "\"apiKey\": \"…\"", "Authorization: Bearer …",
// "--password …"), Cookie and Set-Cookie headers, key, token and access_token
// in addresses' queries, bearer tokens, tokens recognisable by their form (AWS
// access key ids, GitHub, "sk-" and Slack tokens, JSON web tokens) and
// private-key blocks. Each becomes "[REDACTED]"; the rest of the text stays.
//
// A private-key block usually spans several log lines, so one object reads
// the lines of one source in order and remembers an unfinished block.
class SecretRedaction
{
public:
    // The message without its secrets. With `keepCharacters` set, only that
    // many characters of it are looked at and returned (the key markers are
    // still followed through the whole message), which bounds the work on a
    // very long line when only its start is shown.
    QString redact(const QString &message, qsizetype keepCharacters = -1);

    // Only follows the block markers, for lines that are not shown but may
    // open or close a block before the ones that are.
    void skip(const QString &message);

    bool insideKeyBlock() const { return m_insideKeyBlock; }

private:
    QString withoutKeyBlocks(const QString &message);

    bool m_insideKeyBlock = false;
};
