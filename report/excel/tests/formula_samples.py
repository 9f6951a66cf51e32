"""The formulas that excel-samples writes into formulas.xls, with what LibreOffice must read back:
the value the function's definition gives for the input cells, and the formula text where
LibreOffice writes it otherwise than we do (after normalise() in check_formulas_office.py).

Input cells of the sheet "Formulas" (the formulas go down column H):
    A1 4        B1 2.5     C1 "  Kiln   report  "   D1 45123 (2023-07-16)  E1 "3"            F1 blank
    A2 9        B2 -3.7    C2 "abc"                 D2 0.75 (18:00)        E2 "2023-07-16"   F2 "x"
    A3 16       B3 0       C3 "Déjà vu"             D3 45000 (2023-03-15)  E3 "18:30"        F3 7
Sheet "Second": A1 10, B1 30, A2 20, B2 40.
"""
import math
import statistics


def cycle(items, count):
    """The arguments items, repeated until there are count of them, joined by commas."""
    parts = items.split(",")
    return ",".join(parts[i % len(parts)] for i in range(count))


def err(text):
    return ("error", text)


def between(low, high):
    return ("between", low, high)


def text_only(reason):
    return ("text only", reason)


ROW = ("row",)  # the 1-based row of the formula cell
TEXT_CELL = ("text cell",)  # not compiled: the cell holds "=" and the formula as text
# LibreOffice reads these as calls of an unknown function ("#NAME!(...)" in its text, "#NAME?" as
# value): the check reads the function number and argument count from the record instead.
MACRO = text_only("a macro-sheet function: LibreOffice does not evaluate it")
NO_SUCH = text_only("a function of the format that LibreOffice does not have")

# (formula as written without "=", expected value, expected LibreOffice text or None for the same)
FORMULAS = [
    ("COUNT(A1:A3)", 3, None),
    ("COUNT(%s)" % cycle("A1,B1,C2,D2,F1", 30), 18, None),
    ("IF(A1>5,\"big\")", False, None),
    ("IF(A1<5,\"small\",\"big\")", "small", None),
    ("ISNA(NA())", True, None),
    ("ISERROR(1/B3)", True, None),
    ("SUM(A1:A3)", 29, None),
    ("SUM(%s)" % cycle("A1,B1", 30), 97.5, None),
    ("AVERAGE(A1:A3)", 29 / 3, None),
    ("AVERAGE(%s)" % cycle("A1,A2,A3", 30), 29 / 3, None),
    ("MIN(B1:B3)", -3.7, None),
    ("MIN(%s)" % cycle("A1,B2,F3", 30), -3.7, None),
    ("MAX(A1:A3)", 16, None),
    ("MAX(%s)" % cycle("A1,B2,F3", 30), 7, None),
    ("ROW()", ROW, None),
    ("ROW(A3)", 3, None),
    ("COLUMN()", 8, None),
    ("COLUMN(C1)", 3, None),
    ("NA()", err("#N/A"), None),
    ("DOLLAR(A1)", "$4.00", None),
    ("DOLLAR(A2,1)", "$9.0", None),
    ("FIXED(B1)", "2.50", None),
    ("FIXED(A3*1000,1,FALSE)", "16,000.0", "FIXED(A3*1000,1,FALSE())"),
    ("SQRT(A3)", 4, None),
    ("EXP(B3)", 1, None),
    ("LN(A1)", math.log(4), None),
    ("LOG10(A1*25)", 2, None),
    ("ABS(B2)", 3.7, None),
    ("INT(B2)", -4, None),
    ("SIGN(B2)", -1, None),
    ("ROUND(B1,0)", 3, None),
    ("LOOKUP(9,A1:A3)", 9, None),
    ("LOOKUP(10,A1:A3,B1:B3)", -3.7, None),
    ("INDEX(A1:A3,2)", 9, None),
    ("INDEX(A1:B3,3,2,1)", 0, None),
    ("REPT(C2,2)", "abcabc", None),
    ("MID(C2,2,1)", "b", None),
    ("LEN(C2)", 3, None),
    ("VALUE(E1)", 3, None),
    ("TRUE()", True, None),
    ("FALSE()", False, None),
    ("AND(A1>1)", True, None),
    ("AND(%s)" % cycle("A1,B1", 30), True, None),
    ("OR(B3)", False, None),
    ("OR(%s)" % cycle("B3,A1", 30), True, None),
    ("NOT(B3)", True, None),
    ("MOD(A3,5)", 1, None),
    ("TEXT(B1,\"0.00\")", "2.50", None),
    ("RAND()", between(0, 1), None),
    ("MATCH(9,A1:A3)", 2, None),
    ("MATCH(16,A1:A3,0)", 3, None),
    ("DATE(2023,7,16)", 45123, None),
    ("TIME(18,0,0)", 0.75, None),
    ("DAY(D1)", 16, None),
    ("MONTH(D1)", 7, None),
    ("YEAR(D1)", 2023, None),
    ("WEEKDAY(D1)", 1, None),
    ("WEEKDAY(D1,2)", 7, None),
    ("HOUR(D2)", 18, None),
    ("MINUTE(E3)", 30, None),
    ("SECOND(D2)", 0, None),
    ("NOW()", between(45000, 80000), None),
    ("AREAS(A1:B2)", 1, None),
    ("ROWS(A1:B3)", 3, None),
    ("COLUMNS(A1:B3)", 2, None),
    ("OFFSET(A1,1,1)", -3.7, None),
    ("OFFSET(A1,2,1,1,1)", 0, None),
    ("ABSREF(\"R[1]C[1]\",A1)", MACRO, "#NAME!()"),
    ("RELREF(A2,A1)", MACRO, "#NAME!()"),
    ("SEARCH(\"b\",C2)", 2, None),
    ("SEARCH(\"B\",C2,2)", 2, None),
    ("TRANSPOSE(A1:A3)", 4, None),
    ("ERROR()", MACRO, "#NAME!()"),
    ("ERROR(FALSE,A1)", MACRO, "#NAME!()"),
    ("TYPE(A1)", 1, None),
    ("DEREF(A1)", MACRO, "#NAME!()"),
    ("CHOOSE(1,A2)", 9, None),
    ("CHOOSE(3,%s)" % cycle("A1,A2,A3", 29), 16, None),
    ("HLOOKUP(A1,A1:A3,2)", 9, None),
    ("HLOOKUP(A1,A1:A3,3,FALSE)", 16, "HLOOKUP(A1,A1:A3,3,FALSE())"),
    ("VLOOKUP(9,A1:B3,2)", -3.7, None),
    ("VLOOKUP(16,A1:B3,2,FALSE)", 0, "VLOOKUP(16,A1:B3,2,FALSE())"),
    ("ISREF(A1)", True, None),
    ("LOG(A3)", math.log10(16), None),
    ("LOG(A3,2)", 4, None),
    ("CHAR(65)", "A", None),
    ("LOWER(C3)", "déjà vu", None),
    ("UPPER(C2)", "ABC", None),
    ("LEFT(C2)", "a", None),
    ("LEFT(C2,2)", "ab", None),
    ("RIGHT(C2)", "c", None),
    ("RIGHT(C3,2)", "vu", None),
    ("EXACT(C2,\"abc\")", True, None),
    ("TRIM(C1)", "Kiln report", None),
    ("REPLACE(C2,2,1,\"X\")", "aXc", None),
    ("SUBSTITUTE(C2,\"b\",\"-\")", "a-c", None),
    ("SUBSTITUTE(C2&C2,\"a\",\"z\",2)", "abczbc", None),
    ("CODE(C2)", 97, None),
    ("FIND(\"c\",C2)", 3, None),
    ("FIND(\"a\",C2&C2,2)", 4, None),
    ("CELL(\"row\")", ROW, None),
    ("CELL(\"row\",A3)", 3, None),
    ("ISERR(NA())", False, None),
    ("ISTEXT(C2)", True, None),
    ("ISNUMBER(A1)", True, None),
    ("ISBLANK(F1)", True, None),
    ("T(C2)", "abc", None),
    ("N(A1)", 4, None),
    ("DATEVALUE(E2)", 45123, None),
    ("TIMEVALUE(E3)", 18.5 / 24, None),
    ("TEXTREF(\"A1\")", MACRO, "#NAME!()"),
    ("TEXTREF(\"R1C1\",FALSE)", MACRO, "#NAME!()"),
    ("INDIRECT(\"A2\")", 9, None),
    ("INDIRECT(\"R1C1\",FALSE)", 4, "INDIRECT(\"R1C1\",FALSE())"),
    ("CLEAN(C2)", "abc", None),
    ("COUNTA()", 0, None),
    ("COUNTA(%s)" % cycle("A1,C2,F1", 30), 20, None),
    ("ISNONTEXT(A1)", True, None),
    ("TRUNC(B2)", -3, None),
    ("TRUNC(A3/3,2)", 5.33, None),
    ("ISLOGICAL(A1>1)", True, None),
    ("FINDB(\"c\",C2)", 3, None),
    ("FINDB(\"a\",C2&C2,2)", 4, None),
    ("SEARCHB(\"B\",C2)", 2, None),
    ("SEARCHB(\"C\",C2,2)", 3, None),
    ("REPLACEB(C2,2,1,\"X\")", "aXc", None),
    ("LEFTB(C2)", "a", None),
    ("LEFTB(C2,2)", "ab", None),
    ("RIGHTB(C2)", "c", None),
    ("RIGHTB(C2,2)", "bc", None),
    ("MIDB(C2,2,2)", "bc", None),
    ("LENB(C2)", 3, None),
    ("ROUNDUP(B1,0)", 3, None),
    ("ROUNDDOWN(B2,0)", -3, None),
    ("ADDRESS(2,3)", "$C$2", None),
    # LibreOffice gives the address in its own syntax.
    ("ADDRESS(2,3,4,TRUE,\"Second\")", "Second.C2", "ADDRESS(2,3,4,TRUE(),\"Second\")"),
    ("TODAY()", between(45000, 80000), None),
    ("EVALUATE(\"1+1\")", MACRO, "#NAME!()"),
    ("CONFIDENCE(0.05,A1,A3*A3)", statistics.NormalDist().inv_cdf(0.975) * 4 / 16, None),
    ("EVEN(B1)", 4, None),
    ("FLOOR(B1,1)", 2, None),
    ("CEILING(B1,1)", 3, None),
    ("ODD(B1)", 3, None),
    ("CONCATENATE()", "", None),
    ("CONCATENATE(%s)" % cycle("C2,A1", 30), "abc4" * 15, None),
    ("POWER(A1,0.5)", 2, None),
    ("SUBTOTAL(9,A1:A3)", 29, None),
    ("SUBTOTAL(9,%s)" % cycle("A1,A2", 29), 186, None),
    ("SUMIF(A1:A3,\">5\")", 25, None),
    ("SUMIF(A1:A3,\">5\",B1:B3)", -3.7, None),
    ("COUNTIF(A1:A3,\">5\")", 2, None),
    ("COUNTBLANK(F1:F3)", 1, None),
    ("ISPMT(0.1,1,A1,1000)", -75, None),
    ("DATEDIF(D3,D1,\"d\")", 123, None),
    ("DATEIF(D3,D1,\"m\")", 4, "DATEDIF(D3,D1,\"m\")"),
    ("DATESTRING(D1)", NO_SUCH, "#NAME!(D1)"),
    ("NUMBERSTRING(A1,1)", NO_SUCH, "#NAME!(A1,1)"),
    ("HYPERLINK(\"http://example.org/\")", "http://example.org/", None),
    ("HYPERLINK(\"http://example.org/\",\"site\")", "site", None),
    ("MAXA(A1:A3)", 16, None),
    ("MAXA(%s)" % cycle("A1,C2,B2", 30), 4, None),
    ("MINA(B1:B3)", -3.7, None),
    ("MINA(%s)" % cycle("A1,C2,B2", 30), -3.7, None),
    # Operators.
    ("A1+B1", 6.5, None),
    ("A1-B1", 1.5, None),
    ("A1*B1", 10, None),
    ("A1/B1", 1.6, None),
    ("A1^0.5", 2, None),
    ("C2&C3", "abcDéjà vu", None),
    ("A1<B1", False, None),
    ("A1<=4", True, None),
    ("A1=4", True, None),
    ("A1>=5", False, None),
    ("A1>B1", True, None),
    ("A1<>4", False, None),
    ("-A1", -4, None),
    ("A1%", 0.04, None),
    ("SUM(A1:B2 B1:B3)", 2.5 - 3.7, None),
    ("SUM(A1:A2:A3)", 29, None),
    ("(A1+A2)*A3", 208, None),
    ("-2^2", 4, None),
    ("2^3^2", 512, "2^(3^2)"),
    # A1&(A2=A3); LibreOffice joins a Boolean as 0 or 1 ((A1&A2)=A3 would give FALSE).
    ("A1&A2=A3", "40", "A1&(A2=A3)"),
    ("\"Дом \"&C2", "Дом abc", None),
    ("SUM((A1:A3))", 29, None),
    ("1.5+0.05", 1.55, None),
    ("70000+1", 70001, None),
    # References to other sheets.
    ("Second!A1", 10, None),
    ("SUM(Second!A1:B2)", 100, None),
    ("SUM('Second'!$A$1,A1)", 14, "SUM(Second!$A$1,A1)"),
    ("Missing!A1", err("#REF!"), "#REF!"),
    # Calls that the functions' definitions reject give their error values (LibreOffice shows an
    # invalid argument, #NUM! and here #VALUE!, as Err:502).
    ("SQRT(B2)", err("Err:502"), None),
    ("A1/B3", err("#DIV/0!"), None),
    ("VALUE(C2)", err("Err:502"), None),
    ("VLOOKUP(5,A1:B3,2,FALSE)", err("#N/A"), "VLOOKUP(5,A1:B3,2,FALSE())"),
    # The point ends a name, so this one does not compile: the cell holds the text.
    ("ERROR.TYPE(NA())", TEXT_CELL, None),
]
