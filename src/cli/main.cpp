/*
 * Starts Qt's core application and returns the scan's result as the program's exit status.
 */
#include "cli/ScanCommand.h"
#include "util/WorkWhilePumping.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    MergeFreedBlocksAsTheyGo();
    QCoreApplication app(argc, argv);
    return ScanMain(QCoreApplication::arguments().mid(1), stdout, stderr);
}
