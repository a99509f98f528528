/*
 * Checks how ServiceHosts builds a URL from a registered base, an override in the settings and
 * values for named fields, and when it returns nothing instead.
 */
#include "platform/ServiceHosts.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using velto::platform::ServiceHosts;
using velto::platform::UserDefaults;

TEST(ServiceHosts, DefaultsAreOverriddenBySettings)
{
    auto defaults = UserDefaults::createTemporary();
    ServiceHosts hosts(defaults.get());
    hosts.registerDefault("medium", "https://api.medium.example/v1");
    EXPECT_EQ(hosts.url("medium", "/me")->toString(), "https://api.medium.example/v1/me");
    EXPECT_FALSE(hosts.url("unknown"));

    // The override is written after hosts was built, so url must notice later changes. Its base
    // ends in a slash and the default's does not; either way one slash joins base and path.
    defaults->setMap(ServiceHosts::kOverridesKey, {{"medium", "http://127.0.0.1:8123/"}});
    EXPECT_EQ(hosts.url("medium", "/me")->toString(), "http://127.0.0.1:8123/me");
    EXPECT_EQ(hosts.url("medium", "me")->toString(), "http://127.0.0.1:8123/me");
}

TEST(ServiceHosts, TemplateFieldsTakeOnlyCheckedValues)
{
    auto defaults = UserDefaults::createTemporary();
    ServiceHosts hosts(defaults.get());
    hosts.registerDefault("oss", "https://{bucket}.{region}.oss.example.com");
    EXPECT_EQ(hosts.url("oss", {{"bucket", "my-bucket_1"}, {"region", "eu.west"}})->toString(),
              "https://my-bucket_1.eu.west.oss.example.com");

    // Characters that could end or redirect the host part are refused, as are an empty value, bare
    // dots and 256 characters. A dot inside a value passes, as "eu.west" shows.
    const QString rejected[] = {"", "evil.com/", "a@b", "x?y", "..", ".", "a#b", "a b", "é", QString(256, 'a')};
    for (const QString &value : rejected) {
        QString error;
        EXPECT_FALSE(hosts.url("oss", {{"bucket", value}, {"region", "r"}}, &error)) << value.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    EXPECT_FALSE(hosts.url("oss", {{"bucket", "b"}}, &error)); // {region} unfilled
    EXPECT_FALSE(error.isEmpty());

    hosts.registerDefault("local", "file:///etc/passwd");
    // Registering a base is not enough: its scheme is checked when the URL is built.
    EXPECT_FALSE(hosts.url("local"));
}
