#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error raised by the script engine; it carries the message shown to the user.
class EfsError : public std::exception
{
public:
    explicit EfsError(const QString& message);
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A text that should hold a number (or a character code) holds none.
class EfsConvertError : public EfsError
{
public:
    using EfsError::EfsError;
};
