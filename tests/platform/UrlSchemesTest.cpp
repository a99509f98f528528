#include "platform/UrlSchemes.h"

#include <QWebEngineUrlScheme>
#include <gtest/gtest.h>

// The test main registers the schemes before the application starts, as main() does.
TEST(UrlSchemes, LocalFileSchemeIsSecureButGivesPagesNoFileAccess)
{
    const QWebEngineUrlScheme scheme = QWebEngineUrlScheme::schemeByName(velto::platform::kLocalFileScheme);
    ASSERT_EQ(scheme.name(), QByteArray(velto::platform::kLocalFileScheme));
    EXPECT_TRUE(scheme.flags().testFlag(QWebEngineUrlScheme::SecureScheme));
    // Pages of a local scheme, or of one with local access, may load file: addresses directly.
    EXPECT_FALSE(scheme.flags().testFlag(QWebEngineUrlScheme::LocalScheme));
    EXPECT_FALSE(scheme.flags().testFlag(QWebEngineUrlScheme::LocalAccessAllowed));
}
