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
    /// The signal that interrupts the scan (SIGINT, SIGTERM), 0 while there is none;
    /// asked at every pump. Empty: nothing interrupts.
    std::function<int()> Interrupted;
};

/// Opens the library server on exactly the options' file, runs one search, marks and
/// deletes as the options ask, and prints the groups as found to out; progress (when
/// err is a terminal), questions, notes and errors go to err. Returns the exit
/// status: 0 when the search (and any deletion) ran or the deletion was declined; 1
/// when the library cannot be opened or read, a track cannot be deleted, the library
/// file cannot be rewritten or out cannot be written; 2 for no library file, or
/// --delete without --yes and without anyone to ask; 128 + the signal when
/// interrupted (a search then prints nothing; a deletion stops after the track in
/// hand and prints what it did).
int RunScan(const TScanOptions& options, std::FILE* out, std::FILE* err,
            const TScanEnvironment& environment = {});

/// The whole program after QCoreApplication is set up: catches interrupts, parses
/// the arguments (after the program name) and runs the scan, asking on the terminal
/// when standard input and err are terminals. 2 for a usage error.
int ScanMain(const QStringList& arguments, std::FILE* out, std::FILE* err);
