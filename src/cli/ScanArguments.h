#pragma once

#include "results/KeepRules.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsFormat.h"
#include "search/SearchCriteria.h"

#include <QString>
#include <QStringList>

/// What the command line asks for.
struct TScanOptions {
    /// The search dialog's defaults: name and artist at 100 %, album off, same time
    /// off, dead tracks kept.
    TDefaultCriteriaSource Criteria;
    /// Read track by track, as a player older than version 10 would be read.
    bool ViaAutomation = false;
    TScanFormat Format = TScanFormat::Text;
    QString LibraryPath;
    /// Where the library's music folder is now (absolute, cleaned); empty: the
    /// locations are taken as written.
    QString MusicFolder;

    /// Ticks rows by MarkRule (a kMark... code) after the search.
    bool Mark = false;
    quint8 MarkRule = kMarkLowerBitrate;
    /// The folder rule's absolute folder ending with "/", or the type rule's upper-case
    /// extension without its dot.
    QString MarkText;
    /// Ticks rows by keep rules in order (--prefer) after the search; folders are
    /// absolute and end with "/".
    bool Prefer = false;
    TKeepRules PreferRules;
    /// Leaves one row of every group unticked.
    bool MarkExceptOne = true;

    /// Deletes the ticked tracks from the library.
    bool Delete = false;
    TScanFileAction Files = TScanFileAction::Keep;
    /// Deletes without asking.
    bool AssumeYes = false;
    /// With Delete: each kept copy takes over the history of the copies deleted.
    bool CarryOver = false;
    /// Undoes the library's last deletion instead of searching.
    bool Undo = false;
};

/// The outcome of parsing: options, a request for help or the version, or a usage error.
struct TScanArguments {
    TScanOptions Options;
    bool ShowHelp = false;
    bool ShowVersion = false;
    /// Empty when the arguments are usable.
    QString Error;
};

/// Parses the arguments after the program name. Later options override earlier ones.
TScanArguments ParseScanArguments(const QStringList& arguments);

/// The usage text printed by --help.
QString ScanUsageText();

/// What --version prints: the program's name and version.
QString ScanVersionText();
