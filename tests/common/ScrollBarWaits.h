#pragma once

#include <QImage>
#include <QScrollBar>

#include <sys/resource.h>

namespace velto::test {

// Times the calling thread gave up its core to wait (a lock, a semaphore, a file).
inline long threadWaitsSoFar()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// How often the calling thread waited while `bar`, made 15 × 1200 pixels, was drawn at ten
// positions. Qt's painter hands a tall bar's fills to the threads of its pool and waits for them.
inline long waitsWhileDrawingTall(QScrollBar &bar)
{
    QImage image(15, 1200, QImage::Format_ARGB32_Premultiplied);
    bar.setRange(0, 1000);
    bar.resize(image.size());
    const long before = threadWaitsSoFar();
    for (int value = 0; value < 1000; value += 100) {
        bar.setValue(value);
        bar.render(&image);
    }
    return threadWaitsSoFar() - before;
}

} // namespace velto::test
