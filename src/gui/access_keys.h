// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Access keys for one level of a menu, assigned the way the program's menus get them.

#include <QStringList>

namespace lumirack {

// The characters that can be access keys, in the order they are handed out.
inline constexpr char kAccessKeyAlphabet[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The character marked by a single '&' in `caption` ("&&" is a literal ampersand),
// upper-cased, or a null QChar when there is none or it cannot be an access key.
QChar accessKeyOf(const QString& caption);

// The captions of one menu level, in menu order, with their access keys marked:
// a valid access key already in a caption stays and is reserved (the first caption
// to claim a key keeps it; a later claim is dropped and that caption is treated like
// the others); every other caption gets the first of its characters that is in the
// alphabet and not yet taken. A caption with no such character is left without a key.
QStringList assignAccessKeys(const QStringList& captions);

}  // namespace lumirack
