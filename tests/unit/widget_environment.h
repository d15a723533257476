#pragma once

#include "app/translation.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// One QApplication for a test program, made before the first test and destroyed after the
// last: a function-static one would outlive Qt's font caches and show up as leaks. With
// withPack, the embedded language pack is loaded too.
class WidgetEnvironment : public ::testing::Environment
{
public:
    explicit WidgetEnvironment(bool withPack = false, const char *style = nullptr)
        : m_withPack(withPack)
        , m_style(style)
    { }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        if (m_style)
            QApplication::setStyle(QString::fromLatin1(m_style));
        if (m_withPack) {
            ASSERT_TRUE(LoadLanguagePack());
        }
    }

    void TearDown() override
    {
        FreeLanguagePack();
        m_application.reset();
    }

private:
    bool m_withPack;
    const char *m_style;
    int m_argc = 1;
    char m_name[16] = "halcyra-test";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};
