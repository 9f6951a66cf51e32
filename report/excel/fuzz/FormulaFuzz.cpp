// libFuzzer target: the formula compiler (lexer, parser, compiler) on arbitrary text, with a link
// table. Any text either compiles to code that fits one FORMULA record, or raises one of the
// compiler's exceptions or the conversion error of a too long digit run. An assertion failure is
// a fault like a crash. Built with clang and the address and undefined-behaviour sanitizers.

#include "platform/testmain/FuzzCheck.h"
#include "platform/rtl/Streams.h"
#include "report/excel/BiffFormula.h"
#include "report/excel/BiffWorkbook.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    std::mutex lock;
    TBiffLinkTable links(&lock);
    try {
        TBiffFormulaCompiler compiler;
        compiler.LinkTable = &links;
        compiler.Compile(text);
        TMemoryStream code;
        compiler.SaveToStream(&code);
        CHECK(code.Size() > 0 && code.Size() <= BIFF_FORMULA_MAX_CODE);
    } catch (const EBiffFormulaRPNStackError&) {
    } catch (const EBiffFormulaParserError&) {
    } catch (const EBiffFormulaCodeEmitterError&) {
    } catch (const EBiffFormulaCompilerError&) {
    } catch (const EConvertError&) {
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(e.ClassName()), qPrintable(e.Message()));
        CHECK(false);
    }
    return 0;
}
