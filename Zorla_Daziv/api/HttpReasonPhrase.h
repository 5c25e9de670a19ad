#pragma once

#include <QByteArray>

// The reason phrase of a status line; "Unknown" for codes the API never sends.
QByteArray httpReasonPhrase(int status);
