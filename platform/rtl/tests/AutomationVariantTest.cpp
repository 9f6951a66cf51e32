// The Variant's automation kind and the registry of automation objects.

#include <gtest/gtest.h>

#include "platform/rtl/Automation.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/QtPrinters.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// Exercises variants that hold a dispatch object, and the registry that makes such objects from a
// class name. The object used throughout adds one to a counter owned by the test when built and
// takes one off when destroyed, so sharing and release show up as a plain number. It answers no
// names and no calls, because only its identity and lifetime matter here. The registry tests
// register a factory, create objects through it and unregister it again, so that no entry outlives
// the test's locals.
class TCounted : public IDispatch
{
public:
    explicit TCounted(int* alive) : alive_(alive) { ++*alive_; }
    ~TCounted() override { --*alive_; }
    DISPID GetIDsOfNames(const QString&) override { return DISPID_UNKNOWN; }
    HRESULT Invoke(DISPID, quint16, TDispParams&, Variant*, TExcepInfo&) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    int* alive_;
};

TEST(AutomationVariant, CopiesShareTheObjectAndTheLastOneReleasesIt)
{
    // Declared before the variants, so it is destroyed after them: the destructor of the last
    // object still writes to it.
    int alive = 0;
    {
        Variant a = Variant::FromDispatch(std::make_shared<TCounted>(&alive));
        EXPECT_EQ(VarType(a), varDispatch);
        Variant b = a;
        // Element 0 becomes a third holder of the same object, so the counter stays at 1 instead
        // of rising with each copy.
        Variant array = VarArrayOf({a, 1});
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(a.AsDispatch(), b.AsDispatch());
        EXPECT_EQ(array.GetElement({0}).AsDispatch(), a.AsDispatch());
        a = Null;
        b = 1;
        EXPECT_EQ(alive, 1);  // the array still holds it
        array = Unassigned;
        EXPECT_EQ(alive, 0);
    }
    EXPECT_TRUE(VarIsNull(Variant::FromDispatch(nullptr)));
}

TEST(AutomationVariant, EqualWhenTheSameObjectAndNoOtherUse)
{
    int alive = 0;
    const Variant a = Variant::FromDispatch(std::make_shared<TCounted>(&alive));
    const Variant same = a;
    const Variant other = Variant::FromDispatch(std::make_shared<TCounted>(&alive));
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a != same);
    EXPECT_FALSE(a == other);
    EXPECT_TRUE(a != other);
    // Null and Unassigned can be compared with an object and are simply unequal; a number or a
    // text raises instead, as the last two uses below show.
    EXPECT_FALSE(a == Null);
    EXPECT_FALSE(a == Unassigned);

    using Use = std::function<void()>;
    // Each use is paired with the name shown when it fails. The lambdas capture by reference,
    // which holds because they run while the variant is still in scope.
    const std::vector<std::pair<const char*, Use>> uses = {
        {"AsString", [&] { (void)a.AsString(); }},
        {"VarToStr", [&] { (void)VarToStr(a); }},
        {"AsInteger", [&] { (void)a.AsInteger(); }},
        {"AsBoolean", [&] { (void)a.AsBoolean(); }},
        {"AsDouble", [&] { (void)a.AsDouble(); }},
        {"AsDate", [&] { (void)a.AsDate(); }},
        {"AsObject", [&] { (void)a.AsObject(); }},
        {"VarAsType Currency", [&] { (void)VarAsType(a, varCurrency); }},
        {"a + 1", [&] { (void)(a + Variant(1)); }},
        {"'x' + a", [&] { (void)(Variant("x") + a); }},
        {"a / 2", [&] { (void)(a / Variant(2)); }},
        {"a div 2", [&] { (void)VarIntDiv(a, Variant(2)); }},
        {"a and True", [&] { (void)VarAnd(a, Variant(true)); }},
        {"a or Null", [&] { (void)VarOr(a, Null); }},
        {"-a", [&] { (void)(-a); }},
        {"not a", [&] { (void)VarNot(a); }},
        {"a = 1", [&] { (void)(a == Variant(1)); }},
        {"a < 'x'", [&] { (void)(a < Variant("x")); }},
    };
    for (const auto& [name, use] : uses) {
        try {
            use();
            // Reached only when the use returned normally. The failure is recorded without
            // throwing, so the remaining uses are still tried.
            ADD_FAILURE() << name << ": no exception";
        } catch (const EVariantError& e) {
            // Either class is accepted, because a use may fail as a conversion or as an operator;
            // a bare EVariantError is not enough.
            EXPECT_TRUE(dynamic_cast<const EVariantTypeCastError*>(&e) ||
                        dynamic_cast<const EVariantInvalidOpError*>(&e))
                << name;
            EXPECT_TRUE(e.Message().contains("Dispatch")) << name << ": " << e.Message().toStdString();
        }
    }
    // Any other value is no automation object.
    for (const Variant& v : {Variant(5), Variant("x"), Null, Unassigned})
        EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)v.AsDispatch(); }),
                  QStringLiteral("Could not convert variant of type (%1) into type (Dispatch)")
                      .arg(VarTypeName(v.VType())));
    // Converting to varDispatch creates no object from another kind. A variant that already holds
    // one comes back equal, which means the same object.
    EXPECT_THROW(VarAsType(Variant(5), varDispatch), EVariantTypeCastError);
    EXPECT_TRUE(VarAsType(a, varDispatch) == a);
}

TEST(AutomationRegistry, IdentifiersIgnoreCaseAndUnknownOnesRaise)
{
    int alive = 0;
    // The registry keeps this lambda, and with it a reference to the local counter, so it has to
    // be unregistered before the test returns.
    RegisterAutomationObject("Kiln.Counter", [&] { return std::make_shared<TCounted>(&alive); });
    {
        const Variant a = CreateOleObject("KILN.counter");
        const Variant b = CreateOleObject("Kiln.Counter");
        EXPECT_EQ(alive, 2);
        EXPECT_FALSE(a == b);  // each call a new object
    }
    // Back to 0 once both variants are gone: the registry holds the factory, not the objects it
    // made.
    EXPECT_EQ(alive, 0);
    UnRegisterAutomationObject("kiln.COUNTER");
    EXPECT_EQ(MessageOf<EOleError>([] { CreateOleObject("Kiln.Counter"); }),
              "Invalid class string: 'Kiln.Counter'");
    EXPECT_EQ(MessageOf<EOleError>([] { CreateOleObject("No.Such.Server"); }),
              "Invalid class string: 'No.Such.Server'");

    // A factory may return an empty pointer; creation then raises an error that names the class
    // instead of handing back Null.
    RegisterAutomationObject("Kiln.Broken", [] { return std::shared_ptr<IDispatch>(); });
    EXPECT_EQ(MessageOf<EOleError>([] { CreateOleObject("Kiln.Broken"); }),
              "The server of 'Kiln.Broken' made no object");
    UnRegisterAutomationObject("Kiln.Broken");
}

TEST(AutomationRegistry, ErrorTextsOfResultCodes)
{
    const std::pair<HRESULT, const char*> table[] = {
        {DISP_E_MEMBERNOTFOUND, "Member not found."}, {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},      {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_EXCEPTION, "Exception occurred."},    {E_FAIL, "Unspecified error"},
        {HRESULT(0x80070005u), "Unknown error"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(OleSysErrorMessage(code), text) << std::hex << code;
}

} // namespace
