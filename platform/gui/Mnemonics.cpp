/*
 * Gives menu texts distinct accelerator letters by working on the strings alone, then writes the
 * results back to the actions. A menu set up for it runs the whole pass over its current actions
 * as it opens. Running the pass again on its own result changes nothing, since distinct marks are
 * kept.
 */
#include "platform/gui/Mnemonics.h"

#include <QAction>
#include <QMenu>

namespace {

QChar Folded(QChar c)
{
    return c.toCaseFolded();
}

// The index of the marked character, or -1; "&&" is a literal ampersand.
int MarkedIndex(const QString &text)
{
    // The search ends at the tab, and an ampersand that is the last character before it marks
    // nothing. In "Save && E&xit" the pair at 5 and 6 is skipped and 10 is returned.
    const int end = text.indexOf(u'\t') < 0 ? int(text.size()) : int(text.indexOf(u'\t'));
    for (int i = 0; i + 1 < end; ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

QString Unmarked(const QString &text, int marked)
{
    QString plain = text;
    if (marked > 0)
        plain.remove(marked - 1, 1);
    return plain;
}

bool Usable(QChar c)
{
    return c.isLetterOrNumber();
}

} // namespace

QChar MnemonicOf(const QString &text)
{
    const int i = MarkedIndex(text);
    return i < 0 ? QChar() : Folded(text[i]);
}

QString WithoutMnemonic(const QString &text)
{
    // The mark goes before the pairs are folded; in the other order "A&&B" would become "A&B" and
    // B would look marked.
    QString plain = Unmarked(text, MarkedIndex(text));
    const int tab = int(plain.indexOf(u'\t'));
    if (tab >= 0)
        plain.truncate(tab);
    return plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QStringList WithMnemonics(const QStringList &texts, const QString &reserved)
{
    QString used;
    for (QChar c : reserved)
        used += Folded(c);
    QStringList out = texts;
    QList<int> pending;
    // First the letters the texts already mark, in order: a repeated one is given anew below.
    for (int t = 0; t < out.size(); ++t) {
        const int i = MarkedIndex(out[t]);
        if (i >= 0 && Usable(out[t][i]) && !used.contains(Folded(out[t][i]))) {
            used += Folded(out[t][i]);
            continue;
        }
        // A repeated or unusable mark is removed before the text is queued, so that it does not
        // end up with two.
        out[t] = Unmarked(out[t], i);
        pending.append(t);
    }
    // Runs after the kept marks are collected, so no text takes a letter that a later one marks.
    // "&File", "&Find", "Edit" become "&File", "F&ind", "&Edit": F is taken, and i is the first
    // free letter in the second pass.
    for (int t : pending) {
        QString &text = out[t];
        const int tab = text.indexOf(u'\t');
        const int end = tab < 0 ? int(text.size()) : tab;
        int chosen = -1;
        for (int pass = 0; pass < 2 && chosen < 0; ++pass)
            for (int i = 0; i < end; ++i) {
                const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
                if ((pass == 0 && !wordStart) || !Usable(text[i]) || used.contains(Folded(text[i])))
                    continue;
                chosen = i;
                break;
            }
        if (chosen < 0)
            continue;
        used += Folded(text[chosen]);
        text.insert(chosen, u'&');
    }
    return out;
}

void SetMnemonics(const QList<QAction *> &actions, const QString &reserved)
{
    QList<QAction *> entries;
    QStringList texts;
    for (QAction *action : actions)
        if (!action->isSeparator() && action->isVisible() && !action->text().isEmpty()) {
            entries.append(action);
            texts.append(action->text());
        }
    const QStringList marked = WithMnemonics(texts, reserved);
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i]->text() != marked[i])
            entries[i]->setText(marked[i]);
}

void KeepMnemonics(QMenu *menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { SetMnemonics(menu->actions()); });
}
