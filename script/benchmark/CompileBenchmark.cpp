// The report's path through the script engine: an expression compiled once into a one-function
// wrapper in a cache scope whose parent holds the report's names, then read for every row. Prints
// nanoseconds per evaluation (A changing between reads) and the time to compile one wrapper.

#include "script/Interpreter.h"
#include "script/VarTypes.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Puts the expression into the smallest complete program of the language. The number becomes part
// of the function's name, so wrappers compiled into one cache do not collide: for PascalScript, 0
// and "A * 2 + 1" give "function fr3f0: Variant; begin Result := A * 2 + 1 end; begin end." A
// language that matches none of the tests gets the JScript form.
QString Wrapper(const QString& language, int n, const QString& expression)
{
    const QString name = QStringLiteral("fr3f%1").arg(n);
    if (language == u"PascalScript")
        return "function " + name + ": Variant; begin Result := " + expression + " end; begin end.";
    if (language == u"C++Script")
        return "Variant " + name + "() { return " + expression + "; } {}";
    if (language == u"BasicScript")
        return "function " + name + "\r\nreturn " + expression + "\r\nend function";
    return "function " + name + "() { return " + expression + "; }";
}

struct ReportScopes
{
    // Declared before cache because members are destroyed in reverse order: cache points to report
    // through ParentScript and so has to go first.
    TfsScript report{nullptr};
    TfsScript cache{nullptr};

    // The Get callback captures this and cache keeps the address of report, so an object of this
    // type has to stay where it was constructed.
    ReportScopes()
    {
        report.AddRTTI();
        report.AddVariable("A", "Variant", 0);
        // A bracketed name reaches the report through Get, as a dataset field does.
        report.AddMethod("function Get(Name: String): Variant",
                         TfsCallMethodEvent([this](TObject*, TClass, const QString&, Variant& params) {
                             return report.GetVariables(VarToStr(params.GetElement({0})));
                         }));
        cache.ExtendedIdentChars = true;
        cache.ParentScript = &report;
    }

    // Each call replaces the cache's source text, then looks the function up by the name Wrapper
    // gave it, so the two name patterns have to change together. A failed compile prints the error
    // and ends the process, so callers need no check for it.
    TfsCustomVariable* Compile(const QString& language, int n, const QString& expression)
    {
        cache.SyntaxType = language;
        cache.Lines()->SetText(Wrapper(language, n, expression));
        if (!cache.Compile()) {
            std::fprintf(stderr, "%s: %s at %s\n", qPrintable(expression), qPrintable(cache.CompileErrorText),
                         qPrintable(cache.CompileErrorAt));
            std::exit(1);
        }
        return cache.Find(QStringLiteral("fr3f%1").arg(n));
    }
};

// Setting A before each read gives every evaluation a new input, and its cost is part of the
// reported time. The printed sum keeps the reads from being optimised away and checks the result:
// for "A * 2 + 1" over 0 to 999,999 it is 1,000,000,000,000.
void Evaluations(const QString& language, const QString& expression)
{
    ReportScopes scopes;
    TfsCustomVariable* function = scopes.Compile(language, 0, expression);
    TfsCustomVariable* a = scopes.report.Find("A");
    constexpr int reads = 1'000'000;
    double sum = 0;
    const auto start = Clock::now();
    for (int i = 0; i < reads; ++i) {
        a->Value = Variant(i);
        sum += function->GetValue().AsDouble();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / reads;
    std::printf("%-12s %-14s %8.1f ns per evaluation (checksum %.0f)\n", qPrintable(language),
                qPrintable(expression), ns, sum);
}

// The loop number goes into both the name and the factor, so no two texts are equal: 3 gives fr3f3
// with "A * 3 + 1". The scopes are built before the clock starts.
void Compiles(const QString& language)
{
    ReportScopes scopes;
    constexpr int count = 500;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        scopes.Compile(language, i, QStringLiteral("A * %1 + 1").arg(i));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%-12s compile one wrapper: %.3f ms (%d distinct: %.1f ms)\n", qPrintable(language), ms / count,
                count, ms);
}

} // namespace

int main()
{
    for (const char* language : {"PascalScript", "C++Script", "BasicScript", "JScript"}) {
        Evaluations(QLatin1String(language), QStringLiteral("A * 2 + 1"));
        Evaluations(QLatin1String(language), QStringLiteral("<A> * 2 + 1"));
        Compiles(QLatin1String(language));
    }
    return 0;
}
