#pragma once

#include <QString>

// X keysyms, the key numbers of the remote frame-buffer protocol, for keys
// as Qt reports them. Command and Option of a Mac keyboard have no key of
// their own here: Super/Meta stands for Command (Super_L) and Alt for
// Option (Alt_L); Ctrl is Control.
namespace KeySyms {

// The keysym of a Qt key (Qt::Key) with the text it typed; 0 when the key
// has none.
quint32 fromQtKey(int qtKey, const QString &text);

} // namespace KeySyms
