// libFuzzer target: the grammar-driven parser on arbitrary text in each of the four languages,
// used units answered from memory. A parse either succeeds or records an error; every position it
// writes names a place in the text. Built with clang and the address and undefined-behaviour
// sanitizers.

#include "platform/testmain/FuzzCheck.h"
#include "script/ILParser.h"
#include "script/Interpreter.h"

#include <QStringList>

#include <cstdint>

namespace {

bool InText(const QString& text, const QString& pos)
{
    const QStringList lc = pos.split(u':');
    if (lc.size() != 2)
        return false;
    TfsParser p;
    p.SetText(text);
    const qsizetype at = p.GetPlainPosition(QPoint(lc[1].toInt(), lc[0].toInt()));
    return at >= 1 && at <= text.size() + 1;
}

void CheckPositions(const QString& text, const TfsXMLItem* item)
{
    for (const char* name : {"pos", "pos1"})
        if (item->PropExists(QString::fromLatin1(name)))
            CHECK(InText(text, item->GetProp(QString::fromLatin1(name))));
    for (int i = 0; i < item->Count(); ++i)
        CheckPositions(text, item->Items(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const languages[] = {"PascalScript", "C++Script", "JScript", "BasicScript"};
    const QString language = QString::fromLatin1(languages[data[0] % 4]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    TfsScript script(nullptr);
    script.ExtendedIdentChars = (data[0] & 4) != 0;
    // A unit is a short program of the same language, or the unit's own name taken as text.
    script.OnGetUnit = [](TfsScript*, const QString& name, QString& unitText) {
        unitText = name.size() > 3 ? name : QString();
    };
    TfsILParser parser(&script);
    parser.SelectLanguage(language);
    const bool ok = parser.MakeILScript(text);
    CHECK(ok == script.CompileErrorText.isEmpty());
    if (ok)
        CheckPositions(text, parser.ILScript()->Root());
    else if (script.CompileErrorUnit.isEmpty())
        CHECK(InText(text, script.CompileErrorAt));
    return 0;
}
