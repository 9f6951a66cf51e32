#pragma once

#include <QString>
#include <stdexcept>

// Root of the run-time library's exception family. The message is kept as QString (what() gives
// its UTF-8 form for code that only knows std::exception); ClassName() is the library's class name,
// which scripts and error texts show.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    const QString& Message() const { return message_; }
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString message_;
};

#define KILNAR_EXCEPTION_CLASS(Name, Base)                                   \
    class Name : public Base                                                 \
    {                                                                        \
    public:                                                                  \
        using Base::Base;                                                    \
        QString ClassName() const override { return QStringLiteral(#Name); } \
    };

// Messages of the floating-point faults, one text each wherever they are raised (the report
// engine recognises a division by zero by its message).
inline const QString SInvalidOp = QStringLiteral("Invalid floating point operation");
inline const QString SZeroDivide = QStringLiteral("Floating point division by zero");
inline const QString SOverflow = QStringLiteral("Floating point overflow");

// Silent exception: unwinds without a message box.
KILNAR_EXCEPTION_CLASS(EAbort, Exception)
// Text that cannot be read as a number or date, impossible dates and times, bad Format arguments.
KILNAR_EXCEPTION_CLASS(EConvertError, Exception)
// Floating-point faults.
KILNAR_EXCEPTION_CLASS(EMathError, Exception)
KILNAR_EXCEPTION_CLASS(EInvalidOp, EMathError)
KILNAR_EXCEPTION_CLASS(EZeroDivide, EMathError)
KILNAR_EXCEPTION_CLASS(EOverflow, EMathError)
// Integer faults.
KILNAR_EXCEPTION_CLASS(EIntError, Exception)
KILNAR_EXCEPTION_CLASS(EDivByZero, EIntError)
KILNAR_EXCEPTION_CLASS(ERangeError, EIntError)
KILNAR_EXCEPTION_CLASS(EIntOverflow, EIntError)
// Variant conversions and operations.
KILNAR_EXCEPTION_CLASS(EVariantError, Exception)
KILNAR_EXCEPTION_CLASS(EVariantTypeCastError, EVariantError)
KILNAR_EXCEPTION_CLASS(EVariantInvalidOpError, EVariantError)
KILNAR_EXCEPTION_CLASS(EVariantOverflowError, EVariantError)
KILNAR_EXCEPTION_CLASS(EVariantBadIndexError, EVariantError)
KILNAR_EXCEPTION_CLASS(EVariantArrayCreateError, EVariantError)
// A call nested deeper than the stack can hold (raised by the script engine before it gets there).
KILNAR_EXCEPTION_CLASS(EStackOverflow, Exception)
// Internal misuse caught by an assertion; the text names the source file and line.
KILNAR_EXCEPTION_CLASS(EAssertionFailed, Exception)

[[noreturn]] inline void AssertionFailed(const char *file, int line, const QString &message)
{
    QString name = QString::fromUtf8(file);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    throw EAssertionFailed(QStringLiteral("%1 (%2, line %3)").arg(message, name).arg(line));
}

[[noreturn]] inline void AssertionFailed(const char *file, int line)
{
    AssertionFailed(file, line, QStringLiteral("Assertion failed"));
}

#define KILNAR_ASSERT(condition)                  \
    do {                                          \
        if (!(condition))                         \
            AssertionFailed(__FILE__, __LINE__);  \
    } while (false)

// The same with a text of its own in place of "Assertion failed".
#define KILNAR_ASSERT_MSG(condition, message)                                \
    do {                                                                     \
        if (!(condition))                                                    \
            AssertionFailed(__FILE__, __LINE__, QStringLiteral(message));   \
    } while (false)
