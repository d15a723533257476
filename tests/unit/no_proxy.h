#pragma once

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

// Never through a proxy a variable of the environment might name: the tests talk to loopback.
// Register it with ::testing::AddGlobalTestEnvironment.
class NoProxyEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
};
