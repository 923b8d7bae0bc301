#pragma once

#include "search/SearchCriteria.h"

#include <QString>
#include <QStringList>

/// How sorrelby-scan prints the groups.
enum class TScanFormat { Text, Json, Csv };

/// What the command line asks for.
struct TScanOptions {
    /// The search dialog's defaults: name and artist at 100 %, album off, same time
    /// off, dead tracks kept.
    TDefaultCriteriaSource Criteria;
    /// Read track by track, as a player older than version 10 would be read.
    bool ViaAutomation = false;
    TScanFormat Format = TScanFormat::Text;
    QString LibraryPath;
};

/// The outcome of parsing: options, a request for help, or a usage error.
struct TScanArguments {
    TScanOptions Options;
    bool ShowHelp = false;
    /// Empty when the arguments are usable.
    QString Error;
};

/// Parses the arguments after the program name. Later options override earlier ones.
TScanArguments ParseScanArguments(const QStringList& arguments);

/// The usage text printed by --help.
QString ScanUsageText();
