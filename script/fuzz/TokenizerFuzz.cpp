// libFuzzer target: the tokenizer under arbitrary settings, reading arbitrary text with an
// arbitrary sequence of token requests. Built with clang and the address and undefined-behaviour
// sanitizers.

#include "platform/testmain/FuzzCheck.h"
#include "script/Tokenizer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Takes at most four bytes from the input, so a delimiter may come out empty, and bytes that are
// not valid UTF-8 turn into replacement characters.
QString Short(FuzzedDataProvider& in)
{
    return QString::fromUtf8(in.ConsumeRandomLengthString(4));
}

// The position text names the position it was taken at.
void CheckPosition(const TfsParser& p)
{
    // Positions count from 1, and Length() + 1 is the place just past the last character, so an
    // empty text still has position 1.
    CHECK(p.Position() >= 1 && p.Position() <= p.Length() + 1);
    const QStringList lc = p.GetXYPosition().split(u':');
    CHECK(lc.size() == 2);
    // The text reads line first, then column, while QPoint takes x first, so the two halves swap:
    // "3:7" becomes QPoint(7, 3).
    CHECK(p.GetPlainPosition(QPoint(lc[1].toInt(), lc[0].toInt())) == p.Position());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    TfsParser p;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 1: // C-like
        p.SetCommentBlock1(QStringLiteral("/*,*/"));
        p.SetStringQuotes(u'"');
        p.SetHexSequence(QStringLiteral("0x"));
        p.SetSpecStrChar(true);
        p.SetCaseSensitive(true);
        break;
    case 2: // line-oriented
        p.SetCommentLine1(QStringLiteral("'"));
        p.SetCommentLine2(QStringLiteral("rem"));
        p.SetCommentBlock1(QStringLiteral("/\\,/\\"));
        p.SetStringQuotes(u'"');
        p.SetHexSequence(QStringLiteral("0x"));
        p.SetSkipEOL(false);
        p.SetSkipChar(u'_');
        break;
    case 3: // anything
        p.SetCommentLine1(Short(in));
        p.SetCommentLine2(Short(in));
        p.SetCommentBlock1(Short(in));
        p.SetCommentBlock2(Short(in));
        p.SetHexSequence(Short(in));
        p.SetStringQuotes(QChar(in.ConsumeIntegral<char16_t>()));
        p.SetSkipChar(QChar(in.ConsumeIntegral<char16_t>()));
        p.SetSkipEOL(in.ConsumeBool());
        p.SetSpecStrChar(in.ConsumeBool());
        p.SetCaseSensitive(in.ConsumeBool());
        if (in.ConsumeBool())
            p.ConstructCharset(Short(in));
        break;
    default:
        break;
    }
    if (in.ConsumeBool())
        p.AddExtendedIdentChars();
    for (const char* k : {"begin", "end", "if", "rem"})
        p.AddKeyword(QString::fromLatin1(k));

    // Drawn before the text because the next call takes every byte that is left.
    const std::string ops = in.ConsumeRandomLengthString(64);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    // Either UTF-8 text or raw UTF-16 units, lone surrogates and NULs included.
    QString text;
    // The first request byte does double duty: its low bit picks the text form, and it still runs
    // as a request below. Byte 97 is odd, so the text is raw units, and 97 % 12 = 1 then calls
    // GetEOL.
    if (!ops.empty() && (ops[0] & 1)) {
        // An odd last byte is dropped: five bytes give two units.
        std::u16string units(rest.size() / 2, u'\0');
        std::memcpy(units.data(), rest.data(), units.size() * 2);
        text = QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
    } else {
        text = QString::fromUtf8(rest.data(), qsizetype(rest.size()));
    }
    p.SetText(text);

    for (char op : ops) {
        const qsizetype before = p.Position();
        // Plain char may be signed, and a negative remainder would match no numbered case.
        switch (static_cast<unsigned char>(op) % 12) {
        case 0: p.SkipSpaces(); break;
        case 1: p.GetEOL(); break;
        case 2: p.GetIdent(); break;
        case 3: p.GetWord(); break;
        case 4: p.GetChar(); break;
        case 5: p.GetString(); break;
        case 6: p.GetNumber(); break;
        case 7: p.GetFRString(); break;
        // The high four bits give a step of 0 to 15. Byte 248 at position 3 asks for -12, and the
        // check after the switch demands that the result still lies in range.
        case 8: p.SetPosition(before - (static_cast<unsigned char>(op) >> 4)); break;
        case 9: p.SetPosition(before + (static_cast<unsigned char>(op) >> 4)); break;
        // Positions start at 1 but mid() counts from 0.
        case 10: p.IsKeyWord(p.Text().mid(before - 1, 5)); break;
        default: CheckPosition(p); break;
        }
        CHECK(p.Position() >= 1 && p.Position() <= p.Length() + 1);
    }

    // Then read to the end as a grammar would: try each token kind, step over what none takes.
    p.SetPosition(1);
    while (p.Position() <= p.Length()) {
        const qsizetype before = p.Position();
        // This continue bypasses the forced step below, so the loop ends only if a reader that
        // reports a token has also moved the position.
        if (p.GetEOL() || !p.GetString().isEmpty() || !p.GetNumber().isEmpty() || !p.GetWord().isEmpty())
            continue;
        p.SkipSpaces();
        if (p.GetChar() == QStringLiteral("<"))
            p.GetFRString();
        CheckPosition(p);
        // Guarantees progress when nothing moved.
        if (p.Position() == before)
            p.SetPosition(before + 1);
    }
    // Here the position must be exactly Length() + 1, also for an empty text, which skips the
    // loop.
    CheckPosition(p);
    return 0;
}
