#pragma once

#include "search/SearchView.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

/// A search view that records the looks and messages a run shows, in order, and the
/// progress positions apart; OnPump runs at every pump (numbered from 1) and may
/// cancel the run.
class TRecordingSearchView : public ISearchView {
public:
    /// "RunningLook", "Results", "IdleLook empty" or "IdleLook results", "FinishedLook",
    /// "AccessFailed: <message>", "NoDuplicatesFound", "LibraryReloaded".
    QStringList Calls;
    std::vector<int> Progress;
    int PumpCount = 0;
    std::function<void(int pumpNo)> OnPump;

    void ShowRunningLook() override { Calls << QStringLiteral("RunningLook"); }
    void SetProgress(int position) override { Progress.push_back(position); }
    void PumpEvents() override {
        ++PumpCount;
        if (OnPump)
            OnPump(PumpCount);
    }
    void ShowResults() override { Calls << QStringLiteral("Results"); }
    void ShowIdleLook(bool hasResults) override {
        Calls << (hasResults ? QStringLiteral("IdleLook results")
                             : QStringLiteral("IdleLook empty"));
    }
    void ShowFinishedLook() override { Calls << QStringLiteral("FinishedLook"); }
    void ShowAccessFailed(const QString& message) override {
        Calls << QStringLiteral("AccessFailed: ") + message;
    }
    void ShowNoDuplicatesFound() override { Calls << QStringLiteral("NoDuplicatesFound"); }
    void ShowLibraryReloaded() override { Calls << QStringLiteral("LibraryReloaded"); }
};
