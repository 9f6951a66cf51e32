// libFuzzer target: the grammar-driven parser on arbitrary text in each of the four languages,
// used units answered from memory. A parse either succeeds or records an error; every position it
// writes names a place in the text. Then the whole compile: the program builder either builds the
// program or records an error, and a program that compiled builds again from its intermediate
// form. Built with clang and the address and undefined-behaviour sanitizers.

#include "platform/rtl/Streams.h"
#include "platform/testmain/FuzzCheck.h"
#include "script/ILParser.h"
#include "script/Interpreter.h"

#include <QStringList>

#include <cstdint>
#include <memory>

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

    // A unit is a short program of the same language, or the unit's own name taken as text.
    const auto units = [](TfsScript*, const QString& name, QString& unitText) {
        unitText = name.size() > 3 ? name : QString();
    };
    {
        TfsScript script(nullptr);
        script.ExtendedIdentChars = (data[0] & 4) != 0;
        script.OnGetUnit = units;
        TfsILParser parser(&script);
        parser.SelectLanguage(language);
        const bool ok = parser.MakeILScript(text);
        CHECK(ok == script.CompileErrorText.isEmpty());
        if (ok)
            CheckPositions(text, parser.ILScript()->Root());
        else if (script.CompileErrorUnit.isEmpty())
            CHECK(InText(text, script.CompileErrorAt));
    }

    // The whole compile, with the standard module's names loaded.
    auto scope = [&] {
        auto s = std::make_unique<TfsScript>(nullptr);
        s->AddRTTI();
        s->SyntaxType = language;
        s->ExtendedIdentChars = (data[0] & 4) != 0;
        s->LateClassBinding = (data[0] & 8) != 0;
        s->OnGetUnit = units;
        return s;
    };
    std::unique_ptr<TfsScript> compiled = scope();
    compiled->Lines()->SetText(text);
    const bool ok = compiled->Compile();
    CHECK(ok == compiled->CompileErrorText.isEmpty());
    if (ok) {
        TMemoryStream il;
        CHECK(compiled->GetILCode(&il));
        il.SetPosition(0);
        std::unique_ptr<TfsScript> restored = scope();
        CHECK(restored->SetILCode(&il));
    }
    return 0;
}
