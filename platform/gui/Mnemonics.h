#pragma once

// Menu mnemonics: each entry of a menu (or each menu of a menu bar) gets a letter of its own,
// underlined and reached with Alt+letter or by the letter in an open menu.

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;

// The texts with one "&" each, the letters differing without regard to case. A letter a text
// already marks is kept unless an earlier text has it; otherwise the first free letter that begins
// a word, else the first free letter or digit. Letters in reserved are never given. Text after a
// tab (a shortcut shown beside the entry) takes no part. A text without a free letter stays
// without a mnemonic.
QStringList WithMnemonics(const QStringList &texts, const QString &reserved = QString());

// The same over the visible actions of a list (separators skipped).
void SetMnemonics(const QList<QAction *> &actions, const QString &reserved = QString());

// The menu's entries get their letters each time it opens, so that texts set later (titles of
// the user's own, a language chosen meanwhile) have them too.
void KeepMnemonics(QMenu *menu);

// The letter a text marks (case-folded), or a null character.
QChar MnemonicOf(const QString &text);
// The text as shown, without its mark and without a shortcut shown after a tab.
QString WithoutMnemonic(const QString &text);
