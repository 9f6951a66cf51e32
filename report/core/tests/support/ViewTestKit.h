#pragma once

// What the view tests share: the names a class publishes, the properties every view publishes
// first, and xmllint reading a text.

#include "platform/rtl/TypeInfo.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace support {

inline QStringList PublishedNames(TClass cls)
{
    QStringList names;
    for (const TPropInfo *p : cls->Properties())
        names << p->Name;
    return names;
}

inline const QString CommonViewProperties = QStringLiteral(
    "Name Tag Description Align Printable ShiftMode Left Top Width Height GroupIndex Restrictions Visible "
    "OnAfterData OnAfterPrint OnBeforePrint OnPreviewClick OnPreviewDblClick Hint ShowHint ");

// True when xmllint reads the text (from its standard input) without an error; its complaint
// fails the test.
inline bool XmlLintAccepts(const QByteArray &xml)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
    lint.write(xml);
    lint.closeWriteChannel();
    lint.waitForFinished(30 * 60 * 1000);
    if (lint.exitCode() != 0)
        ADD_FAILURE() << lint.readAllStandardError().toStdString();
    return lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

} // namespace support
