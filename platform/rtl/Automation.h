#pragma once

// Automation objects: objects whose members are found by name when they are used. An object
// implements IDispatch; a Variant of type varDispatch holds a shared reference to one. Objects
// are made by name (a programmatic identifier) through a process-wide registry of factories,
// which CreateOleObject consults.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

using HRESULT = qint32;
using DISPID = qint32;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr quint16 DISPATCH_METHOD = 1;
constexpr quint16 DISPATCH_PROPERTYGET = 2;
constexpr quint16 DISPATCH_PROPERTYPUT = 4;

// Result codes (0 is success).
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);

// What a failing member tells about its failure; empty parts are not shown.
struct TExcepInfo
{
    QString Source;
    QString Description;
    QString HelpFile;
};

// The arguments of a call, last argument first, and the ids of named arguments (a property put
// names its value, the first element, DISPID_PROPERTYPUT).
struct TDispParams
{
    QList<Variant> Args;
    QList<DISPID> NamedArgs;
};

class IDispatch
{
public:
    virtual ~IDispatch() = default;
    // DISPID_UNKNOWN for a name the object does not know.
    virtual DISPID GetIDsOfNames(const QString& name) = 0;
    // flags: DISPATCH_* combined. result is nullptr when the caller wants no answer.
    virtual HRESULT Invoke(DISPID dispId, quint16 flags, TDispParams& params, Variant* result,
                           TExcepInfo& excepInfo) = 0;
};

KILNAR_EXCEPTION_CLASS(EOleError, Exception)

// A member that failed with DISP_E_EXCEPTION, with what the object told of the failure: a caller
// that shows the failure to the user shows the object's own description rather than the whole
// dispatch report. Scripts see it as EOleError.
class EOleException : public EOleError
{
public:
    EOleException(const QString& message, const TExcepInfo& info) : EOleError(message), info_(info) {}
    const TExcepInfo& ExcepInfo() const { return info_; }

private:
    TExcepInfo info_;
};

// The text of a result code, from our own table ("Unknown error" for codes it does not list).
QString OleSysErrorMessage(HRESULT code);

using TAutomationFactory = std::function<std::shared_ptr<IDispatch>()>;

// Programmatic identifiers are compared without regard to case; registering a name again
// replaces its factory.
void RegisterAutomationObject(const QString& progId, const TAutomationFactory& factory);
void UnRegisterAutomationObject(const QString& progId);
// A new object of that identifier as a varDispatch value; an unknown identifier raises EOleError
// naming it.
Variant CreateOleObject(const QString& className);

// ---- the late-bound call ----------------------------------------------------------------------

// The value of an omitted optional argument (varError DISP_E_PARAMNOTFOUND).
constexpr qint32 DISP_E_PARAMNOTFOUND = qint32(0x80020004u);
extern const Variant EmptyParam;

// The most arguments one call passes (a property put counts its value).
constexpr int MaxDispatchArguments = 64;

// Calls the member found by name on the object. args are in call order; they are handed over last
// first. flags DISPATCH_PROPERTYPUT sends the value (the last of args) as the named argument
// DISPID_PROPERTYPUT; otherwise, when result is given, DISPATCH_PROPERTYGET joins the flags and
// the answer goes into result. A failed call raises EOleError with the member's name, the code's
// text and what the object told of the failure (EOleException for DISP_E_EXCEPTION); so do more
// than MaxDispatchArguments arguments, before calling.
void DispatchInvoke(IDispatch& object, const QString& member, const QList<Variant>& args, Variant* result,
                    quint16 flags);

// The three ways a program uses a member: read it (a property read or a method with an answer),
// put a property, call a method without an answer. object must hold an automation object.
Variant OleGet(const Variant& object, const QString& member, const QList<Variant>& args = {});
void OlePut(const Variant& object, const QString& member, const Variant& value, const QList<Variant>& args = {});
void OleCall(const Variant& object, const QString& member, const QList<Variant>& args = {});
