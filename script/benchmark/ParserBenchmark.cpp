// Time of turning program text into the intermediate form: the report compiles each distinct
// expression once per preparation as a one-function PascalScript program, so the wrapper's time is
// on the report's path. Also a program of about 1,000 lines, and the wrapper with the language
// selected anew, as each compile does.
#include "script/ILParser.h"
#include "script/Interpreter.h"

#include <benchmark/benchmark.h>

namespace {

const QString Wrapper = QStringLiteral("function fr3f1: Variant; begin Result := A * 2 + 1 end; begin end.\r\n");

void Wrapped(benchmark::State& state)
{
    TfsScript script(nullptr);
    TfsILParser parser(&script);
    parser.SelectLanguage(QStringLiteral("PascalScript"));
    for (auto _ : state)
        if (!parser.MakeILScript(Wrapper))
            state.SkipWithError("the wrapper did not parse");
}
BENCHMARK(Wrapped)->Unit(benchmark::kMicrosecond);

void WrappedWithLanguageSelected(benchmark::State& state)
{
    TfsScript script(nullptr);
    for (auto _ : state) {
        TfsILParser parser(&script);
        parser.SelectLanguage(QStringLiteral("PascalScript"));
        if (!parser.MakeILScript(Wrapper))
            state.SkipWithError("the wrapper did not parse");
    }
}
BENCHMARK(WrappedWithLanguageSelected)->Unit(benchmark::kMicrosecond);

// About 1,000 lines: declarations, procedures with loops, branches and calls, a main block.
QString LongProgram()
{
    QString text = QStringLiteral("var Total, I, J: Integer;\r\n    Name: String;\r\n");
    for (int p = 0; p < 50; ++p) {
        const QString n = QString::number(p);
        text += QStringLiteral(
                    "function Step%1(A, B: Integer): Integer;\r\n"
                    "var K: Integer;\r\n"
                    "begin\r\n"
                    "  Result := 0;\r\n"
                    "  for K := A to B do\r\n"
                    "  begin\r\n"
                    "    if (K mod 3 = 0) and not (K > 100) then\r\n"
                    "      Result := Result + K * 2 - 1\r\n"
                    "    else\r\n"
                    "      Result := Result - Step%1(K, K - 1);\r\n"
                    "    case K of\r\n"
                    "      1..5: Name := 'small ' + IntToStr(K);\r\n"
                    "      6, 7: Name := <Table.Field>;\r\n"
                    "    else\r\n"
                    "      Name := '';\r\n"
                    "    end;\r\n"
                    "    while Result > 1000 do Result := Result div 2;\r\n"
                    "  end;\r\n"
                    "end;\r\n\r\n")
                    .arg(n);
    }
    text += QStringLiteral("begin\r\n  Total := 0;\r\n");
    while (text.count(u'\n') < 1000)
        text += QStringLiteral("  Total := Total + Step1(1, 10) * Length(Name);\r\n");
    return text + QStringLiteral("end.\r\n");
}

void Program1000Lines(benchmark::State& state)
{
    const QString text = LongProgram();
    TfsScript script(nullptr);
    TfsILParser parser(&script);
    parser.SelectLanguage(QStringLiteral("PascalScript"));
    for (auto _ : state)
        if (!parser.MakeILScript(text))
            state.SkipWithError(qPrintable(script.CompileErrorText + u' ' + script.CompileErrorAt));
    state.counters["lines"] = double(text.count(u'\n'));
}
BENCHMARK(Program1000Lines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
