// Times site builds over generated libraries (default theme, real SQLite, temporary folders) and
// prints `name: value unit` lines.

#include "export/site/SiteFixtureSupport.h"

#include "export/site/QMRSiteBuilder.h"
#include "library/QMRDBCat.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Generates a library, builds its site twice in a row and keeps both wall times, then repeats this
// with more documents to show how build time grows. Each library lives only inside one timing
// call, so the measurements share no site data. The second build depends on the first having run
// on the same library with nothing edited in between.
struct Timing {
    double rebuildSeconds = 0;
    double incrementalSeconds = 0;
    // Builds that reported failure, 0 to 2 for one library; a failed build still leaves its
    // elapsed time in the field above.
    int errors = 0;
};

Timing timeBuilds(int documents, int categories, int tags, int pages, int pageSize, int imageEvery)
{
    velto::test::SiteFixtureLibrary lib;
    lib.editSite([&](QMRDBCat &site) {
        site.sitePageSize = pageSize;
        site.siteURL = QStringLiteral("https://example.com/");
        site.siteName = QStringLiteral("Bench");
    });
    lib.generate(documents, 5 * 1024, categories, tags, pages, imageEvery);
    const QString themes = QStringLiteral(VELTO_SOURCE_DIR "/resources/site-themes");
    Timing timing;
    QElapsedTimer timer;
    {
        // The builder and its environment are made before the timer starts, so only the build call
        // is measured.
        QMRSiteBuilder builder(lib.environment(themes, &velto::platform::Clock::system()));
        timer.start();
        if (!builder.buildSiteWithType(1))
            ++timing.errors;
        timing.rebuildSeconds = timer.nsecsElapsed() / 1e9;
    }
    {
        // A new builder, so nothing held in the first object carries over; what the first build
        // left in the library does.
        QMRSiteBuilder builder(lib.environment(themes, &velto::platform::Clock::system()));
        timer.start();
        if (!builder.buildSiteWithType(0))
            ++timing.errors;
        timing.incrementalSeconds = timer.nsecsElapsed() / 1e9;
    }
    return timing;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Only the document count differs between the calls, so the 1000 to 500 ratio shows growth
    // with documents alone.
    const Timing n = timeBuilds(500, 20, 60, 10, 10, 10);
    const Timing twoN = timeBuilds(1000, 20, 60, 10, 10, 10);
    std::printf("site_rebuild_500_docs: %.3f s\n", n.rebuildSeconds);
    std::printf("site_rebuild_1000_docs: %.3f s\n", twoN.rebuildSeconds);
    std::printf("site_rebuild_ratio_2n_over_n: %.2f x\n", twoN.rebuildSeconds / n.rebuildSeconds);
    std::printf("site_incremental_500_docs: %.3f s\n", n.incrementalSeconds);
    std::printf("site_incremental_1000_docs: %.3f s\n", twoN.incrementalSeconds);
    const Timing reference = timeBuilds(2000, 20, 60, 10, 10, 10);
    std::printf("site_rebuild_2000_docs_5kb: %.3f s\n", reference.rebuildSeconds);
    std::printf("site_incremental_2000_docs_5kb: %.3f s\n", reference.incrementalSeconds);
    std::printf("site_build_failures: %d count\n", n.errors + twoN.errors + reference.errors);
    return 0;
}
