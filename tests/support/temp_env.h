#pragma once
// A fresh installation in a temporary folder: the executable folder points
// there, the configuration cache is empty and message boxes and file dialogs
// are answered by the test.

#include "core/config.h"
#include "support/test_server.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    QString dir() const { return temp_.path(); }
    QString path(const QString& relative) const;
    // Writes the configuration file as given, byte for byte.
    void write_config(const std::string& bytes) const;
    std::string read_file(const QString& relative) const;

private:
    QTemporaryDir temp_;
    test_server::Database server_;
};

// A test fixture that gives each test its own TempEnv with the database initialised.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    TempEnv env;
};
