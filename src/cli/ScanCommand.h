#pragma once

#include "cli/ScanArguments.h"
#include "run/ITunesConnection.h"

#include <QString>

#include <cstdio>
#include <functional>

/// What the scan takes from its surroundings; tests put their own in.
struct TScanEnvironment {
    /// Opens the library; empty: the local library server on the options' file.
    TITunesFactory OpenLibrary;
    /// Asks the question and returns true for yes; empty when nobody can be asked.
    std::function<bool(const QString& question)> Confirm;
};

/// Opens the library server on the file, runs one search, marks and deletes as the
/// options ask, and prints the groups as found to out; progress (when err is a
/// terminal), questions and errors go to err. Returns the exit status: 0 when the
/// search (and any deletion) ran or the deletion was declined; 1 when the library
/// cannot be opened or read, a track cannot be deleted or the library file cannot be
/// rewritten; 2 for --delete without --yes and without anyone to ask.
int RunScan(const TScanOptions& options, std::FILE* out, std::FILE* err,
            const TScanEnvironment& environment = {});

/// The whole program after QCoreApplication is set up: parses the arguments (after
/// the program name) and runs the scan, asking on the terminal when standard input
/// and err are terminals. 2 for a usage error.
int ScanMain(const QStringList& arguments, std::FILE* out, std::FILE* err);
