#pragma once

// The worksheet functions a formula may call: name, built-in function number, argument counts and
// the operand class of each argument.

#include <QChar>
#include <QString>
#include <vector>

struct TBiffFormulaFunc
{
    QString FuncName;  // upper-case
    int FuncId = 0;
    int MinArgs = 0;
    int MaxArgs = 0;
    // One of "a" (array), "r" (reference), "v" (value) per argument; the last one repeats.
    QString ArgClasses;
};

using TBiffFormulaFuncArray = std::vector<TBiffFormulaFunc>;

// One table for the program, sorted by name in ordinal order. It is filled once, on first use, and
// only read after that, so that formulas compiled on several threads share it without a lock.
class TBiffFormulaFuncList
{
public:
    // Fills the table the first time; later calls and calls racing with it wait for it to be full.
    static void Init();
    static void Add(int funcId, const QString& funcName, int minArgs, int maxArgs, const QString& argClasses);
    // Index of the first entry whose name is not below the upper-cased name (the count when none).
    static int Find(const QString& name);
    // Whether an entry has exactly this name (callers upper-case it).
    static bool Exists(const QString& name);
    static void Get(const QString& name, TBiffFormulaFunc& func);
    // 'A', 'R' or 'V' for the 0-based argument position.
    static QChar GetArgType(const QString& name, int position);

    static int GetCount();
    static void SetCount(int count);
    static void GetFunc(int index, TBiffFormulaFunc& func);
    static void SetFunc(int index, const TBiffFormulaFunc& func);
};
