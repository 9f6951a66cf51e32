#pragma once

// Test equipment: what the RTF export does with a tree, through the tree's calls only. The content
// from the first "pard" on, with every "pard" removed, goes into a new group of the same document
// whose "f" and "cf" words are renumbered into the caller's tables. Shared by the tests and the
// fuzz target.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "report/export/RtfTree.h"

#include <QByteArrayList>

#include <memory>
#include <vector>

// Font entries are "\fcharsetN Name" (numbered from 0), colour entries "\redR\greenG\blueB"
// (numbered from 1, after the automatic colour).
struct RtfTables
{
    QByteArrayList Fonts;
    QByteArrayList Colors;

    // A font table and a colour table with these entries.
    QByteArray Serialize() const
    {
        QByteArray out = "{\\fonttbl";
        for (qsizetype i = 0; i < Fonts.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + Fonts[i] + ";}";
        out += "}{\\colortbl;";
        for (const QByteArray &color : Colors)
            out += color + ';';
        return out + '}';
    }
};

inline int RtfTableNumber(QByteArrayList &table, const QByteArray &entry)
{
    qsizetype n = table.indexOf(entry);
    if (n < 0) {
        n = table.size();
        table.append(entry);
    }
    return int(n);
}

// Gives every word of words whose value is from (and that was not given one yet) the value to.
inline void RtfRenumber(const TGmlRtfNodeList &words, std::vector<bool> &done, int from, int to)
{
    for (size_t i = 0; i < words.size(); ++i) {
        auto *word = dynamic_cast<TGmlRtfControl *>(words[i]);
        if (word && !done[i] && word->GetValue() == from) {
            word->SetValue(to);
            done[i] = true;
        }
    }
}

// The group written as RTF (in braces). Raises Exception as the export's conversion does.
inline QByteArray RtfExportContent(TGmlRtf &document, RtfTables &tables)
{
    TGmlRtfNode *first = document.Root()->Find("pard");
    if (!first)
        throw Exception(QStringLiteral("RTF text in a memo does not contain \\pard tags"));
    TGmlNode *parent = first->Parent;
    const int index = first->SelfSubIndex();
    for (TGmlRtfNode *pard : document.Root()->FindAll("pard"))
        pard->Remove(true);

    auto group = std::make_unique<TGmlRtfGroup>(&document);
    group->SetNodes(parent->Select(index, -1));

    const TGmlRtfNodeList fonts = group->FindAll("f");
    std::vector<bool> fontsDone(fonts.size());
    for (int i = 0; i < document.FontsCount(); ++i) {
        TGmlRtfFont *font = document.Font(i);
        const QByteArray entry = "\\fcharset" + QByteArray::number(font->GetCharset()) + ' ' + font->GetName();
        RtfRenumber(fonts, fontsDone, font->GetIndex(), RtfTableNumber(tables.Fonts, entry));
    }
    const TGmlRtfNodeList colors = group->FindAll("cf");
    std::vector<bool> colorsDone(colors.size());
    for (int i = 0; i < document.ColorsCount(); ++i)
        RtfRenumber(colors, colorsDone, i + 1, RtfTableNumber(tables.Colors, document.Color(i)->Serialize()) + 1);

    TMemoryStream out;
    group->Serialize(&out);
    return out.Bytes();
}
