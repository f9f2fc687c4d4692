// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/access_keys.h"

#include <QSet>
#include <string_view>
#include <vector>

namespace lumirack {

namespace {

// The test is case-sensitive against the upper-case alphabet, so callers upper-case the character
// first; anything outside ASCII, or a null character, can never be a key.
bool inAlphabet(QChar c) {
    return c.unicode() < 128 && c.unicode() != 0 &&
           std::string_view(kAccessKeyAlphabet).find(char(c.unicode())) != std::string_view::npos;
}

// Where the marked character of `caption` is, or -1.
qsizetype markedIndex(const QString& caption) {
    // Stopping at `i + 1 < size` means a trailing '&' marks nothing ("Save&" gives -1). For
    // "A&&B&c" the pair at 1 is skipped, the '&' at 4 is found, and 5 ('c') is returned.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (caption[i + 1] == u'&') {
                ++i;  // a literal ampersand
                continue;
            }
            return i + 1;
        }
    }
    return -1;
}

// The caption without its access-key marks, literal ampersands kept as "&&".
QString withoutMark(const QString& caption) {
    // Only the single '&' in front of the marked character goes: "&Open" becomes "Open", while
    // "A&&B" has no mark and comes back as it is.
    const qsizetype at = markedIndex(caption);
    if (at < 0) {
        return caption;
    }
    QString plain = caption;
    plain.remove(at - 1, 1);
    return plain;
}

}  // namespace

QChar accessKeyOf(const QString& caption) {
    const qsizetype at = markedIndex(caption);
    if (at < 0) {
        return {};
    }
    const QChar key = caption[at].toUpper();
    return inAlphabet(key) ? key : QChar();
}

// Two passes: every valid mark is reserved first, so a caption later in the menu keeps its own key
// even when an earlier unmarked caption could have taken that letter.
QStringList assignAccessKeys(const QStringList& captions) {
    QStringList result;
    result.reserve(captions.size());
    QSet<QChar> taken;
    std::vector<bool> keeps(captions.size(), false);
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const QChar key = accessKeyOf(captions[i]);
        // With "&Save" before "&Search", only "&Save" keeps S; "&Search" is handled in the second
        // pass like an unmarked caption.
        if (!key.isNull() && !taken.contains(key)) {
            taken.insert(key);
            keeps[i] = true;
        }
    }
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (keeps[i]) {
            result << captions[i];
            continue;
        }
        // A caption whose mark was dropped loses it before a new key is chosen: "&Search" with S
        // taken becomes "Search", then "S&earch" if E is free.
        QString plain = withoutMark(captions[i]);
        for (qsizetype j = 0; j < plain.size(); ++j) {
            if (plain[j] == u'&') {
                ++j;  // "&&" stands for one '&', which is never a key
                continue;
            }
            // Characters are tried in caption order, not alphabet order; the first one that is
            // free wins.
            const QChar key = plain[j].toUpper();
            if (inAlphabet(key) && !taken.contains(key)) {
                taken.insert(key);
                // Inserting at j puts the mark right before the chosen character; the break keeps
                // it to one mark per caption.
                plain.insert(j, u'&');
                break;
            }
        }
        result << plain;
    }
    return result;
}

}  // namespace lumirack
