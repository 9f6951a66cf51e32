// The stack one level of script call uses (what fsMaxCallDepth is chosen from), and the time it
// takes to read a compiled one-expression function, the report's hot path.

#include "script/Designators.h"
#include "script/Expressions.h"
#include "script/Statements.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Atomic because operator new can run on several threads at once. Its constant initialisation
// makes it ready for allocations made while other static objects are being constructed.
std::atomic<long> allocations{0};
} // namespace

// Counts heap allocations, to show that reading a function of numbers allocates nothing.
void* operator new(std::size_t size)
{
    ++allocations;
    // malloc(0) may return null without having failed, so a request for no bytes asks for one and
    // null keeps the single meaning of out of memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms of delete have to be replaced along with new, since the memory comes from malloc and
// must go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A one-link designator, a plain variable designator where the link is a variable.
TfsDesignator* CallRef(TfsScript* scope, TfsCustomVariable* record, std::vector<TfsCustomExpression*> args)
{
    auto* d = new TfsDesignator(scope);
    auto* item = new TfsDesignatorItem;
    item->LinkRecord = record;
    for (TfsCustomExpression* arg : args)
        item->Add(arg);
    d->Add(item);
    // Kind is tested only after Finalize, and the item with its arguments has to be in place
    // before that.
    d->Finalize();
    if (d->Kind != dkVariable)
        return d;
    // The general designator serves only to find out the kind here: the variable designator takes
    // over what it needs through Borrow, the first one is deleted, and the caller receives one
    // object either way.
    auto* variable = new TfsVariableDesignator(scope);
    variable->Borrow(d);
    delete d;
    return variable;
}

TfsDesignator* VariableRef(TfsScript* scope, TfsCustomVariable* record)
{
    return CallRef(scope, record, {});
}

// Returns the pointer it was given, so that an expression can be finished inside an assignment or
// an argument list. The position string is required by Finalize and is not read afterwards.
TfsExpression* Finalized(TfsExpression* e)
{
    QString pos;
    e->Finalize(pos);
    return e;
}

// Plain: procedure Down(n: Integer); begin Mark; if n > 0 then Down(n - 1) end
// Nested: function Down(n: Integer): Variant; var i: Integer; begin Mark;
//   for i := 1 to 1 do try if n > 0 then Result := 1 + Down(n - 1) finally end end
void MeasureStackPerLevel(bool nested)
{
    // Builds the statement tree by hand instead of parsing text. Both shapes call Mark first at
    // every level and then recurse while n is above zero.
    TfsScript script(nullptr);
    std::vector<const char*> marks;
    script.AddMethod("procedure Mark", TfsCallMethodEvent([&marks](TObject*, TClass, const QString&, Variant&) {
                         // The address of a local variable stands for the stack position at this
                         // depth; volatile makes the compiler give it real storage.
                         volatile char here = 0;
                         marks.push_back(const_cast<const char*>(&here));
                         return Variant();
                     }));
    auto* down = new TfsProcVariable("Down", fvtVariant, "Variant", &script, nested);
    auto* n = new TfsParamItem("n", fvtInt, "Integer", false, false);
    down->Add(n);
    // The parameter is entered twice: in the procedure's parameter list, which receives the
    // argument, and under its name in the local scope.
    down->LocalScope->Add("n", n);
    script.Add("Down", down);
    TfsScript* local = down->LocalScope;
    TfsStatement* body = local->MainStatement();

    auto* mark = new TfsCallStmt(local, "", "1:1");
    mark->Callee = CallRef(local, script.Find("Mark"), {});
    body->Add(mark);
    if (nested) {
        auto* i = new TfsVariable("i", fvtInt, "Integer");
        local->Add("i", i);
        auto* loop = new TfsForStmt(local, "", "1:2");
        loop->Counter = i;
        auto* one = new TfsExpression(local);
        // A loop from 1 to 1 runs its body once, so the loop adds its own stack use without adding
        // calls.
        one->AddConst(1);
        loop->StartValue = Finalized(one);
        auto* limit = new TfsExpression(local);
        limit->AddConst(1);
        loop->LimitValue = Finalized(limit);
        body->Add(loop);
        auto* guard = new TfsTryStmt(local, "", "1:3");
        loop->Add(guard);
        // From here on statements go into the try block, which gives the nesting loop, try, if;
        // Mark stays ahead of the loop in the procedure's own body.
        body = guard;
    }
    auto* test = new TfsIfStmt(local, "", "1:4");
    auto* cond = new TfsExpression(local);
    cond->AddDesignator(VariableRef(local, n));
    cond->AddOperator(">");
    cond->AddConst(0);
    test->Test = Finalized(cond);
    auto* arg = new TfsExpression(local);
    arg->AddDesignator(VariableRef(local, n));
    arg->AddOperator("-");
    arg->AddConst(1);
    // Built once and used by exactly one of the two branches below, as a term of the sum or as the
    // callee of a call statement.
    TfsDesignator* recursion = CallRef(local, down, {Finalized(arg)});
    if (nested) {
        auto* sum = new TfsExpression(local);
        sum->AddConst(1);
        sum->AddOperator("+");
        sum->AddDesignator(recursion);
        auto* assign = new TfsAssignmentStmt(local, "", "1:5");
        assign->LeftSide = VariableRef(local, down->Target);
        assign->RightSide = Finalized(sum);
        assign->Optimize();
        test->Add(assign);
    } else {
        auto* call = new TfsCallStmt(local, "", "1:5");
        call->Callee = recursion;
        test->Add(call);
    }
    body->Add(test);

    // Down(200) marks 201 times, for n from 200 to 0, so the first and last marks lie 200 levels
    // apart. The stack is taken to grow downwards, which makes the first address the higher one: a
    // span of 160,000 bytes would give 800 per level.
    const int levels = 200;
    script.CallFunction("Down", VarArrayOf({levels}));
    const double perLevel = double(marks.front() - marks.back()) / levels;
    std::printf("stack per script call level, %s: %.0f bytes; %d levels: %.2f MB\n",
                nested ? "inside a loop, a try block and an expression" : "plain", perLevel,
                fsMaxCallDepth, perLevel * fsMaxCallDepth / (1024.0 * 1024.0));
}

// function f: Variant; begin Result := a * 2 + b end, read as the report reads a cell.
void BM_ReadCompiledFunction(benchmark::State& state)
{
    TfsScript script(nullptr);
    // With these values each read computes 21 * 2 + 0.5 = 42.5, mixing an integer and a floating
    // operand.
    script.AddVariable("a", "Variant", 21);
    script.AddVariable("b", "Variant", 0.5);
    auto* f = new TfsProcVariable("f", fvtVariant, "Variant", &script);
    script.Add("f", f);
    TfsScript* local = f->LocalScope;
    auto* e = new TfsExpression(local);
    e->AddDesignator(VariableRef(local, script.Find("a")));
    e->AddOperator("*");
    e->AddConst(2);
    e->AddOperator("+");
    e->AddDesignator(VariableRef(local, script.Find("b")));
    auto* s = new TfsAssignmentStmt(local, "", "1:1");
    s->LeftSide = VariableRef(local, f->Target);
    s->RightSide = Finalized(e);
    s->Optimize();
    local->MainStatement()->Add(s);
    // Counted over 1,000 reads outside the timed loop. The first read is included, so a single
    // allocation made only once would show as 0.001 per read.
    const long before = allocations;
    for (int i = 0; i < 1000; ++i)
        benchmark::DoNotOptimize(f->GetValue());
    state.counters["allocations per read"] = double(allocations - before) / 1000;
    for (auto _ : state)
        benchmark::DoNotOptimize(f->GetValue());
}
BENCHMARK(BM_ReadCompiledFunction);

} // namespace

// A main of its own, instead of the library's macro, lets the two stack measurements run and print
// before the benchmarks start.
int main(int argc, char** argv)
{
    MeasureStackPerLevel(false);
    MeasureStackPerLevel(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
