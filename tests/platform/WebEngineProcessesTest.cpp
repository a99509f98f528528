/*
 * Runs a table of flag strings through the function that adds the renderer flag, and compares each
 * result with the expected string.
 */
#include "platform/WebEngineProcesses.h"

#include <gtest/gtest.h>

// Outer spaces go when the flag is appended, but a string that already holds it comes back
// unchanged, double space included.
TEST(WebEngineProcesses, TheFlagIsAddedOnceBesideTheFlagsAlreadySet)
{
    const QByteArray flag("--disable-renderer-backgrounding");
    struct Row
    {
        QByteArray flags;
        QByteArray expected;
    } rows[] = {
        {"", flag},
        {"  ", flag},
        {"--disable-gpu", "--disable-gpu " + flag},
        {" --disable-gpu --lang=de ", "--disable-gpu --lang=de " + flag},
        {flag, flag},
        {"--disable-gpu  " + flag + " --lang=de", "--disable-gpu  " + flag + " --lang=de"},
        // A flag that only begins like it is another flag.
        {flag + "-not", flag + "-not " + flag},
    };
    for (const Row &row : rows)
        EXPECT_EQ(velto::platform::webEngineFlagsWithRenderProcessesAtNormalPriority(row.flags), row.expected)
            << row.flags.constData();
}
