#include "platform/UrlSchemes.h"

#include <QWebEngineUrlScheme>
#include <gtest/gtest.h>

// The test main registers the schemes before the application starts, as main() does.
TEST(UrlSchemes, LocalFileSchemeIsDeclaredSecureWithLocalAccess)
{
    const QWebEngineUrlScheme scheme = QWebEngineUrlScheme::schemeByName(velto::platform::kLocalFileScheme);
    ASSERT_EQ(scheme.name(), QByteArray(velto::platform::kLocalFileScheme));
    EXPECT_TRUE(scheme.flags().testFlag(QWebEngineUrlScheme::SecureScheme));
    EXPECT_TRUE(scheme.flags().testFlag(QWebEngineUrlScheme::LocalAccessAllowed));
}
