#pragma once

// Reads an INI file back with Python's configparser (the standard library of the system's Python).

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

// The sections of the file, each an object of its keys and values as configparser reads them.
inline QJsonObject ReadByConfigparser(const QString &path)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 {KILNAR_SOURCE_DIR "/platform/rtl/tests/ini_configparser.py", path, "cp1251"});
    EXPECT_TRUE(python.waitForFinished(30 * 60 * 1000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
