#pragma once

// Builds expressions, designators, statements and procedures by hand, as the program builder
// does, for the engine tests: a scope with the basic types, a Print procedure that collects its
// arguments' texts, and short token texts for expressions.

#include "script/Designators.h"
#include "script/Expressions.h"
#include "script/Statements.h"
#include "script/VarTypes.h"
#include "platform/testmain/QtPrinters.h"
#include "script/tests/ScriptFixtures.h"
#include "script/tests/ScriptPrint.h"

#include <QStringList>
#include <vector>

class ProgramKit : public ScriptWithTypes
{
protected:
    QStringList printed;

    void SetUp() override
    {
        ScriptWithTypes::SetUp();
        script.AddConst("False", "Boolean", false);
        AddPrint(script, printed);
    }

    // A test that installs a builder leaves none behind, also when it fails half-way.
    void TearDown() override
    {
        fsSetProgramBuilder(nullptr);
        fsSetDesignatorBuilder(nullptr);
    }

    TfsVariable* Var(TfsScript* scope, const QString& name, const QString& typeName,
                     const Variant& value = Null)
    {
        scope->AddVariable(name, typeName, value);
        return static_cast<TfsVariable*>(scope->FindLocal(name));
    }
    TfsVariable* Var(const QString& name, const QString& typeName, const Variant& value = Null)
    {
        return Var(&script, name, typeName, value);
    }

    TfsStringVariable* StrVar(TfsScript* scope, const QString& name, const QString& text)
    {
        auto* v = new TfsStringVariable(name, fvtString, "String");
        v->Str = text;
        scope->Add(name, v);
        return v;
    }

    // An array variable of the given dimensions (each bounds pair low, high) with its accessor.
    TfsVariable* ArrayVar(TfsScript* scope, const QString& name, const QList<int>& bounds)
    {
        auto* v = new TfsVariable(name, fvtArray, "Array");
        v->Value = VarArrayCreate(bounds, varVariant);
        auto* accessor = new TfsArrayHelper("", int(bounds.size() / 2), fvtVariant, "Variant");
        scope->Add("", accessor);
        v->Target = accessor;
        scope->Add(name, v);
        return v;
    }

    // A chain of links: each a record with its argument expressions.
    struct Link
    {
        TfsCustomVariable* record;
        std::vector<TfsCustomExpression*> args = {};
    };
    TfsDesignator* Chain(TfsScript* scope, const std::vector<Link>& links)
    {
        auto* d = new TfsDesignator(scope);
        for (const Link& link : links) {
            auto* item = new TfsDesignatorItem;
            item->LinkRecord = link.record;
            for (TfsCustomExpression* arg : link.args)
                item->Add(arg);
            d->Add(item);
        }
        d->Finalize();
        TfsDesignator* shortcut = nullptr;
        switch (d->Kind) {
        case dkVariable: shortcut = new TfsVariableDesignator(scope); break;
        case dkStringArray: shortcut = new TfsStringDesignator(scope); break;
        case dkArray: shortcut = new TfsArrayDesignator(scope); break;
        case dkOther: return d;
        }
        shortcut->Borrow(d);
        delete d;
        return shortcut;
    }
    TfsDesignator* Ref(TfsScript* scope, TfsCustomVariable* record, std::vector<TfsCustomExpression*> args = {})
    {
        return Chain(scope, {{record, std::move(args)}});
    }
    TfsDesignator* Ref(TfsCustomVariable* record, std::vector<TfsCustomExpression*> args = {})
    {
        return Ref(&script, record, std::move(args));
    }

    // An expression from blank-separated tokens: numbers and 'texts' are constants, operator
    // words and signs are operators ("unminus" for the unary minus), $0, $1 ... take the given
    // designators, any other word names a record of the scope. Token k is at position "1:k+1".
    TfsExpression* Expr(TfsScript* scope, const QString& tokens, std::vector<TfsDesignator*> dsgns = {},
                        QString* errorPos = nullptr)
    {
        static const QStringList operators = {
            ">", "<", "<=", ">=", "<>", "=", "+", "strcat", "-", "or", "xor", "*", "/", "div",
            "mod", "and", "shl", "shr", "(", ")", "not", "unminus", "in", "is"};
        auto* e = new TfsExpression(scope);
        const QStringList list = tokens.split(' ', Qt::SkipEmptyParts);
        for (int k = 0; k < list.size(); ++k) {
            const QString& t = list[k];
            e->SourcePos = QStringLiteral("1:%1").arg(k + 1);
            if (operators.contains(t.toLower()))
                e->AddOperator(t);
            else if (t.startsWith('\'') || t.at(0).isDigit())
                e->AddConst(ParserStringToVariant(t));
            else if (t.startsWith('$'))
                e->AddDesignator(dsgns.at(t.mid(1).toInt()));
            else if (TfsCustomVariable* record = scope->Find(t))
                e->AddDesignator(Ref(scope, record));
            else {
                ADD_FAILURE() << "unknown name " << t.toStdString();
                e->AddConst(Null);
            }
        }
        e->Source = tokens;
        QString pos;
        e->Finalize(pos);
        if (errorPos)
            *errorPos = pos;
        else
            EXPECT_EQ(pos, "") << tokens.toStdString();
        return e;
    }
    TfsExpression* Expr(const QString& tokens, std::vector<TfsDesignator*> dsgns = {}, QString* errorPos = nullptr)
    {
        return Expr(&script, tokens, std::move(dsgns), errorPos);
    }

    // Statements of a scope, appended to a block.
    template <class S>
    S* Stmt(TfsStatement* block, const QString& pos = "1:1")
    {
        auto* s = new S(block->Scope, "", pos);
        block->Add(s);
        return s;
    }
    TfsAssignmentStmt* Assign(TfsStatement* block, TfsCustomVariable* target, const QString& value,
                              const QString& pos = "1:1")
    {
        auto* s = Stmt<TfsAssignmentStmt>(block, pos);
        s->LeftSide = Ref(block->Scope, target);
        s->RightSide = Expr(block->Scope, value);
        s->Optimize();
        return s;
    }
    // Print(expression) as a call statement.
    TfsCallStmt* Print(TfsStatement* block, const QString& value, std::vector<TfsDesignator*> dsgns = {})
    {
        auto* s = Stmt<TfsCallStmt>(block);
        s->Callee = Ref(block->Scope, script.Find("Print"), {Expr(block->Scope, value, std::move(dsgns))});
        return s;
    }

    // A script procedure or function declared in the scope; params "name:Type" or "var name:Type".
    TfsProcVariable* Proc(const QString& name, const QString& resultType, const QStringList& params)
    {
        const bool isFunction = !resultType.isEmpty();
        auto* proc = new TfsProcVariable(name, isFunction ? StrToVarType(resultType, &script) : fvtVariant,
                                         resultType, &script, isFunction);
        for (QString p : params) {
            const bool var = p.startsWith("var ");
            if (var)
                p = p.mid(4);
            const QString pname = p.section(':', 0, 0), ptype = p.section(':', 1);
            auto* param = new TfsParamItem(pname, StrToVarType(ptype, &script), ptype, false, var);
            proc->Add(param);
            proc->LocalScope->Add(pname, param);
        }
        script.Add(name, proc);
        return proc;
    }
    TfsStatement* Body(TfsProcVariable* proc) { return proc->LocalScope->MainStatement(); }
    TfsStatement* Main() { return script.MainStatement(); }
};
