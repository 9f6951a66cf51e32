/*
 * Keeps the table of worksheet functions by name: number, allowed argument counts and a class
 * letter per argument. One process-wide vector, sorted by upper-case name, holds the entries. The
 * first lookup by name fills it from a constant table, and each row passes through the same
 * checked, sorted insertion. Lookups then run a binary search, so whatever changes the vector must
 * keep its order. Filling is guarded against concurrent first calls, but later changes take no
 * lock and must not overlap with lookups.
 */
#include "report/excel/BiffFunctions.h"

#include "platform/rtl/Exceptions.h"

namespace {

// The vector is built on the first call, so code that runs during static initialisation elsewhere
// can already use it.
TBiffFormulaFuncArray& Funcs()
{
    static TBiffFormulaFuncArray funcs;
    return funcs;
}

struct TFuncRow
{
    int Id;
    const char* Name;
    int Min;
    int Max;
    // One letter per argument, the last one standing for all further arguments: "r" covers all 30
    // of sum, while "vr" gives if one v and then r for the second and third.
    const char* Classes;
};

// The counts are those of the built-in function the number stands for: a reader takes a fixed
// count (tFunc) from its own table, so they must agree.
const TFuncRow FuncRows[] = {
    {0, "count", 1, 30, "r"},         {1, "if", 2, 3, "vr"},           {2, "isna", 1, 1, "v"},
    {3, "iserror", 1, 1, "v"},        {4, "sum", 1, 30, "r"},          {5, "average", 1, 30, "r"},
    {6, "min", 1, 30, "r"},           {7, "max", 1, 30, "r"},          {8, "row", 0, 1, "r"},
    {9, "column", 0, 1, "r"},         {10, "na", 0, 0, ""},            {13, "dollar", 1, 2, "v"},
    {14, "fixed", 1, 3, "v"},         {20, "sqrt", 1, 1, "v"},         {21, "exp", 1, 1, "v"},
    {22, "ln", 1, 1, "v"},            {23, "log10", 1, 1, "v"},        {24, "abs", 1, 1, "v"},
    {25, "int", 1, 1, "v"},           {26, "sign", 1, 1, "v"},         {27, "round", 2, 2, "v"},
    {28, "lookup", 2, 3, "vr"},       {29, "index", 2, 4, "rv"},       {30, "rept", 2, 2, "v"},
    {31, "mid", 3, 3, "v"},           {32, "len", 1, 1, "v"},          {33, "value", 1, 1, "v"},
    {34, "true", 0, 0, ""},           {35, "false", 0, 0, ""},         {36, "and", 1, 30, "r"},
    {37, "or", 1, 30, "r"},           {38, "not", 1, 1, "v"},          {39, "mod", 2, 2, "v"},
    {48, "text", 2, 2, "v"},          {63, "rand", 0, 0, ""},          {64, "match", 2, 3, "vr"},
    {65, "date", 3, 3, "v"},          {66, "time", 3, 3, "v"},         {67, "day", 1, 1, "v"},
    {68, "month", 1, 1, "v"},         {69, "year", 1, 1, "v"},         {70, "weekday", 1, 2, "v"},
    {71, "hour", 1, 1, "v"},          {72, "minute", 1, 1, "v"},       {73, "second", 1, 1, "v"},
    {74, "now", 0, 0, ""},            {75, "areas", 1, 1, "r"},        {76, "rows", 1, 1, "r"},
    {77, "columns", 1, 1, "r"},       {78, "offset", 3, 5, "rv"},      {79, "absref", 2, 2, "vr"},
    {80, "relref", 2, 2, "rr"},       {82, "search", 2, 3, "v"},       {83, "transpose", 1, 1, "a"},
    {84, "error", 0, 2, "v"},         {86, "type", 1, 1, "v"},         {90, "deref", 1, 1, "r"},
    {100, "choose", 2, 30, "vr"},     {101, "hlookup", 3, 4, "vrrv"},  {102, "vlookup", 3, 4, "vrrv"},
    {105, "isref", 1, 1, "r"},        {109, "log", 1, 2, "v"},         {111, "char", 1, 1, "v"},
    {112, "lower", 1, 1, "v"},        {113, "upper", 1, 1, "v"},       {115, "left", 1, 2, "v"},
    {116, "right", 1, 2, "v"},        {117, "exact", 2, 2, "v"},       {118, "trim", 1, 1, "v"},
    {119, "replace", 4, 4, "v"},      {120, "substitute", 3, 4, "v"},  {121, "code", 1, 1, "v"},
    {124, "find", 2, 3, "v"},         {125, "cell", 1, 2, "vr"},       {126, "iserr", 1, 1, "v"},
    {127, "istext", 1, 1, "v"},       {128, "isnumber", 1, 1, "v"},    {129, "isblank", 1, 1, "v"},
    {130, "t", 1, 1, "r"},            {131, "n", 1, 1, "r"},           {140, "datevalue", 1, 1, "v"},
    {141, "timevalue", 1, 1, "v"},    {147, "textref", 1, 2, "v"},     {148, "indirect", 1, 2, "v"},
    {162, "clean", 1, 1, "v"},        {169, "counta", 0, 30, "r"},     {190, "isnontext", 1, 1, "v"},
    {197, "trunc", 1, 2, "v"},        {198, "islogical", 1, 1, "v"},   {205, "findb", 2, 3, "v"},
    {206, "searchb", 2, 3, "v"},      {207, "replaceb", 4, 4, "v"},    {208, "leftb", 1, 2, "v"},
    {209, "rightb", 1, 2, "v"},       {210, "midb", 3, 3, "v"},        {211, "lenb", 1, 1, "v"},
    {212, "roundup", 2, 2, "v"},      {213, "rounddown", 2, 2, "v"},   {219, "address", 2, 5, "v"},
    {221, "today", 0, 0, ""},         {257, "evaluate", 1, 1, "v"},    {261, "error.type", 1, 1, "v"},
    {277, "confidence", 3, 3, "v"},   {279, "even", 1, 1, "v"},        {285, "floor", 2, 2, "v"},
    {288, "ceiling", 2, 2, "v"},      {298, "odd", 1, 1, "v"},         {336, "concatenate", 0, 30, "v"},
    {337, "power", 2, 2, "v"},        {344, "subtotal", 2, 30, "vr"},  {345, "sumif", 2, 3, "rvr"},
    {346, "countif", 2, 2, "rv"},     {347, "countblank", 1, 1, "r"},  {350, "ispmt", 4, 4, "v"},
    // 351 is DATEDIF; "dateif" stays as an alias so that formulas written with it still compile.
    {351, "dateif", 3, 3, "v"},       {351, "datedif", 3, 3, "v"},     {352, "datestring", 1, 1, "v"},
    {353, "numberstring", 2, 2, "v"}, {359, "hyperlink", 1, 2, "v"},   {362, "maxa", 1, 30, "r"},
    {363, "mina", 1, 30, "r"},
};

// Rows may stand in any order, as Add sorts them in. Two rows may share a number, as 351 does, but
// not a name.
void Fill()
{
    for (const TFuncRow& row : FuncRows)
        TBiffFormulaFuncList::Add(row.Id, QString::fromLatin1(row.Name), row.Min, row.Max,
                                  QString::fromLatin1(row.Classes));
}

} // namespace

// Add and Find must not call this: they run inside the initialiser below, and re-entering it on
// the same thread is undefined behaviour.
void TBiffFormulaFuncList::Init()
{
    // A function-local static: its initialisation runs once, and threads arriving meanwhile wait.
    static const bool filled = [] {
        if (Funcs().empty())
            Fill();
        return true;
    }();
    (void)filled;
}

void TBiffFormulaFuncList::Add(int funcId, const QString& funcName, int minArgs, int maxArgs,
                               const QString& argClasses)
{
    KILNAR_ASSERT_MSG(!funcName.isEmpty(), "Function name is empty");
    KILNAR_ASSERT_MSG(minArgs >= 0 && minArgs <= maxArgs, "Invalid argument counts");
    for (QChar c : argClasses)
        KILNAR_ASSERT_MSG(c == u'a' || c == u'r' || c == u'v', "Invalid argument class");
    // GetArgType falls back on the last letter, so a function that takes arguments needs at least
    // one.
    KILNAR_ASSERT_MSG(maxArgs == 0 || !argClasses.isEmpty(), "Argument classes missing");
    // Stored in upper case because Find upper-cases its key and then compares case-sensitively.
    const QString name = funcName.toUpper();
    const int at = Find(name);
    TBiffFormulaFuncArray& funcs = Funcs();
    // Find gives the first entry not below the name, so a duplicate can only sit exactly there.
    if (at < int(funcs.size()) && funcs[size_t(at)].FuncName == name)
        AssertionFailed(__FILE__, __LINE__, name + QStringLiteral(" already added"));
    // Inserting at the found place keeps the order; entries behind it move up, so indices obtained
    // earlier no longer hold.
    funcs.insert(funcs.begin() + at, TBiffFormulaFunc{name, funcId, minArgs, maxArgs, argClasses});
}

// Returns the index of the name or, if it is absent, the place where it would be inserted, which
// may equal the count. Callers must compare the entry themselves.
int TBiffFormulaFuncList::Find(const QString& name)
{
    const QString key = name.toUpper();
    const TBiffFormulaFuncArray& funcs = Funcs();
    int lo = 0, hi = int(funcs.size());
    // Entries before lo are below the key, those from hi on are not. With ABS, AND, IF and the key
    // AND: mid 1 is not below, so hi becomes 1; mid 0 is below, so lo becomes 1, and 1 is
    // returned.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (QString::compare(funcs[size_t(mid)].FuncName, key, Qt::CaseSensitive) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool TBiffFormulaFuncList::Exists(const QString& name)
{
    // Must come before Find, which would return 0 on a table not yet filled.
    Init();
    const int at = Find(name);
    return at < GetCount() && Funcs()[size_t(at)].FuncName == name;
}

// The name must be a known one, since Find also gives an index for an absent name.
void TBiffFormulaFuncList::Get(const QString& name, TBiffFormulaFunc& func)
{
    Init();
    GetFunc(Find(name), func);
}

QChar TBiffFormulaFuncList::GetArgType(const QString& name, int position)
{
    TBiffFormulaFunc func;
    Get(name, func);
    // With a maximum of 0 no position passes, so the empty class string of such a function is not
    // indexed.
    KILNAR_ASSERT_MSG(position >= 0 && position < func.MaxArgs, "Argument position out of bounds");
    const QString& classes = func.ArgClasses;
    // For vlookup, "vrrv", position 3 gives V; for if, "vr", position 2 is cut to 1 and gives R.
    return classes.at(std::min<int>(position, classes.size() - 1)).toUpper();
}

// Does not trigger the filling, so it is 0 until a lookup or an Add has run.
int TBiffFormulaFuncList::GetCount()
{
    return int(Funcs().size());
}

// Shrinking drops the entries last in name order. Growing appends blank ones, which need a name in
// sorted order before the next Find.
void TBiffFormulaFuncList::SetCount(int count)
{
    KILNAR_ASSERT_MSG(count >= 0, "Invalid count");
    Funcs().resize(size_t(count));
}

void TBiffFormulaFuncList::GetFunc(int index, TBiffFormulaFunc& func)
{
    KILNAR_ASSERT_MSG(index >= 0 && index < GetCount(), "Index out of bounds");
    // A copy, so later changes to the table do not reach the caller.
    func = Funcs()[size_t(index)];
}

// Replaces the whole entry in place without sorting: the new name must be in upper case and fit
// between its neighbours.
void TBiffFormulaFuncList::SetFunc(int index, const TBiffFormulaFunc& func)
{
    KILNAR_ASSERT_MSG(index >= 0 && index < GetCount(), "Index out of bounds");
    Funcs()[size_t(index)] = func;
}
