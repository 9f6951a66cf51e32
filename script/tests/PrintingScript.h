#pragma once

// A scope with the binding modules loaded in a language, and a Print procedure that collects the
// text of its one argument.

#include "script/Interpreter.h"
#include "script/tests/ScriptPrint.h"

#include <QStringList>

struct PrintingScript
{
    TfsScript script{nullptr};
    QStringList printed;

    explicit PrintingScript(const char* language = "PascalScript")
    {
        script.AddRTTI();
        script.SyntaxType = QLatin1String(language);
        AddPrint(script, printed);
    }

    // Compiles and runs the text: the printed lines joined by line ends, or the compile error.
    QString Run(const QString& text)
    {
        script.Lines()->SetText(text);
        if (!script.Compile())
            return "compile error: " + script.CompileErrorText + " at " + script.CompileErrorAt;
        script.Execute();
        return printed.join('\n');
    }
};
