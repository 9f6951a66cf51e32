// Expression trees against Free Pascal: random expressions over Variant variables, built from
// the same tokens the grammars write, must give the value and type Free Pascal gives the same
// source (tools/script-oracle writes the fixture).

#include "script/tests/ProgramKit.h"

#include <QFile>
#include <QTextStream>
#include <memory>

namespace {

class ExpressionOracle : public ProgramKit
{
};

TEST_F(ExpressionOracle, RandomExpressionsMatchFreePascal)
{
    QFile file(KILNAR_TEST_DIR "/fixtures/expression_oracle.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    int cases = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('#') || line.isEmpty())
            continue;
        const QStringList fields = line.split('\t');
        if (fields[0] == "var") {
            Variant value = ParserStringToVariant(fields[3]);
            if (fields[2] == "Double")
                value = Variant(value.AsDouble());
            Var(fields[1], "Variant", value);
            continue;
        }
        ASSERT_EQ(fields.size(), 2) << line.toStdString();
        const QString& tokens = fields[0];
        const QString& expected = fields[1];
        ++cases;
        std::unique_ptr<TfsExpression> e(Expr(tokens));
        QString ours;
        try {
            const Variant v = e->GetValue();
            ours = QString::number(VarType(v)) + ' ' + VarToStr(v);
        } catch (const Exception& ex) {
            ours = '!' + ex.ClassName();
        }
        EXPECT_EQ(ours, expected) << tokens.toStdString();
    }
    EXPECT_GT(cases, 300);
}

} // namespace
