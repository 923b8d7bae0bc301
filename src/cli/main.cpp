#include "cli/ScanCommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A scan makes and frees millions of small blocks. Kept aside in the allocator's
    // fast lists, freed blocks are merged in bulk whenever a large one comes or goes,
    // by a walk over a heap far larger than the caches; merged as each is freed, a
    // block touches only its neighbours.
    mallopt(M_MXFAST, 0);
#endif
    QCoreApplication app(argc, argv);
    return ScanMain(QCoreApplication::arguments().mid(1), stdout, stderr);
}
