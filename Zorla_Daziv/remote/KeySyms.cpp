#include "remote/KeySyms.h"

#include <QHash>

namespace {

const QHash<int, quint32> &specialKeys()
{
    static const QHash<int, quint32> table{
        {Qt::Key_Backspace, 0xff08}, {Qt::Key_Tab, 0xff09}, {Qt::Key_Backtab, 0xff09}, {Qt::Key_Return, 0xff0d},
        {Qt::Key_Enter, 0xff8d}, {Qt::Key_Escape, 0xff1b}, {Qt::Key_Insert, 0xff63}, {Qt::Key_Delete, 0xffff},
        {Qt::Key_Pause, 0xff13}, {Qt::Key_Print, 0xff61}, {Qt::Key_SysReq, 0xff15}, {Qt::Key_Home, 0xff50},
        {Qt::Key_End, 0xff57}, {Qt::Key_Left, 0xff51}, {Qt::Key_Up, 0xff52}, {Qt::Key_Right, 0xff53},
        {Qt::Key_Down, 0xff54}, {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56}, {Qt::Key_Shift, 0xffe1},
        {Qt::Key_Control, 0xffe3}, {Qt::Key_Alt, 0xffe9}, {Qt::Key_AltGr, 0xfe03}, {Qt::Key_Meta, 0xffeb},
        {Qt::Key_Super_L, 0xffeb}, {Qt::Key_Super_R, 0xffec}, {Qt::Key_CapsLock, 0xffe5},
        {Qt::Key_NumLock, 0xff7f}, {Qt::Key_ScrollLock, 0xff14}, {Qt::Key_Menu, 0xff67}, {Qt::Key_Help, 0xff6a},
        {Qt::Key_Space, 0x0020},
    };
    return table;
}

} // namespace

namespace KeySyms {

quint32 fromQtKey(int qtKey, const QString &text)
{
    const auto special = specialKeys().constFind(qtKey);
    if (special != specialKeys().constEnd())
        return *special;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return 0xffbe + quint32(qtKey - Qt::Key_F1);
    // A typed character: Latin-1 keysyms are the code point, others the
    // code point with 0x01000000 added.
    const QList<uint> points = text.toUcs4();
    if (points.size() == 1 && points.first() >= 0x20 && points.first() != 0x7f) {
        const uint point = points.first();
        return point <= 0xff ? point : 0x01000000u + point;
    }
    // No text (a held Control, for instance): the key's own letter or sign,
    // lower case, as the remote side applies its modifiers itself.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return quint32(qtKey - Qt::Key_A + 'a');
    if (qtKey >= 0x20 && qtKey <= 0xff)
        return quint32(qtKey);
    return 0;
}

} // namespace KeySyms
