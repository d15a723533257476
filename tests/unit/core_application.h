#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// The application object of a test without widgets, for its whole run (QProcess, timers and
// queued calls need one). Register it with ::testing::AddGlobalTestEnvironment.
class CoreApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_application = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "halcyra_test";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
};
