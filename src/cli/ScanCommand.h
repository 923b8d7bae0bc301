#pragma once

#include "cli/ScanArguments.h"

#include <cstdio>

/// Opens the library server on the file, runs one search and prints the groups to
/// out; progress (when err is a terminal) and errors go to err. Returns the exit
/// status: 0 when the search ran, 1 when the library cannot be opened or read.
int RunScan(const TScanOptions& options, std::FILE* out, std::FILE* err);

/// The whole program after QCoreApplication is set up: parses the arguments (after
/// the program name) and runs the scan. 2 for a usage error.
int ScanMain(const QStringList& arguments, std::FILE* out, std::FILE* err);
