#pragma once

#include "search/SearchState.h"
#include "util/WorkWhilePumping.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstddef>

/// The window's side of a search run: its looks, its messages, its progress bar
/// and the one place where pending events are processed. The main window
/// implements it; sorrelby-scan and the tests do too.
class ISearchView {
public:
    virtual ~ISearchView() = default;

    /// The running look: panel without caption or click handler, progress shown at
    /// 0, Cancel in place of Search, results hidden, Auto Mark and Delete disabled,
    /// info label hidden.
    virtual void ShowRunningLook() = 0;
    /// Sets the progress bar, 0 to 100.
    virtual void SetProgress(int position) = 0;
    /// Processes pending events. Handlers run here may set the run's cancel flag.
    virtual void PumpEvents() = 0;
    /// Shows the results (the grouping ended without a cancel).
    virtual void ShowResults() = 0;
    /// The idle look of every wrap-up: progress hidden, Search shown, Auto Mark and
    /// Delete enabled when there are results, the panel captioned "Perform Search"
    /// and clickable again.
    virtual void ShowIdleLook(bool hasResults) = 0;
    /// A run that was neither cancelled nor cut off from the library: info label
    /// shown and refreshed, the auto-mark type list marked for rebuilding, the
    /// panel no longer clickable.
    virtual void ShowFinishedLook() = 0;
    /// The library could not be reached: an error message with OK and Help.
    virtual void ShowAccessFailed(const QString& message) = 0;
    /// The finished run found nothing.
    virtual void ShowNoDuplicatesFound() = 0;
    /// Another program changed the library file since it was loaded, so the run
    /// loaded it afresh before reading it.
    virtual void ShowLibraryReloaded() {}
    /// Whether the events a long step would pump matter before the step ends (see
    /// TRunControl::WhilePumping). A view whose pumps only say that the run is to stop,
    /// which such a step looks at when it is done, can have the step run here: what
    /// it allocates then stays with the thread that goes on with the run.
    virtual bool PumpsDuringLongSteps() const { return true; }
};

/// Progress and event pumping for one run. Pumping is throttled by time so that it
/// never dominates a long loop; a cancel still takes effect at the next pump.
class TRunControl {
public:
    /// pumpIntervalMs 0 pumps at every call (used by tests that cancel at an exact item).
    TRunControl(TSearchState& state, ISearchView& view, int pumpIntervalMs = 5);

    TSearchState& State() { return state_; }
    ISearchView& View() { return view_; }

    /// Forwards a progress position to the view when it differs from the last one.
    void SetProgress(int position);
    /// Pumps events when the interval has passed; returns whether the run is cancelled.
    bool PumpAndCheckCancel();
    /// Runs a step over `items` records that has no pump of its own: on a second
    /// thread, pumping the view until it is done (see WorkWhilePumping), when the
    /// records are many; here and unpumped, as ever, when they are few enough for the
    /// step to take milliseconds, so that small runs pump exactly as before, or when
    /// the view needs no pumps meanwhile. The caller tests the cancel flag after it.
    /// Returns what the work returns.
    template <class TWork> auto WhilePumping(std::size_t items, TWork work) {
        if (items < kPumpedStepItems)
            return work();
        return Pumping(work);
    }
    /// As WhilePumping, for a step whose length the records do not tell (loading a
    /// changed library again): on a second thread whenever the view pumps meanwhile.
    template <class TWork> auto Pumping(TWork work) {
        if (!view_.PumpsDuringLongSteps())
            return work();
        return WorkWhilePumping(
            work, [this] { view_.PumpEvents(); }, std::max(pumpIntervalMs_, kWorkPumpMs));
    }
    /// Sets the bar from the counters: round(count / total * span + base).
    void ShowProgress(int span, int base) {
        SetProgress(ProgressPosition(state_.ProgressCount, state_.ProgressTotal, span, base));
    }

private:
    /// A long step's wait pumps every this many milliseconds (or the run's interval,
    /// when longer); a step done sooner sees no pump.
    static constexpr int kWorkPumpMs = 10;
    /// Records from which a step without pumps of its own may take tens of milliseconds.
    static constexpr std::size_t kPumpedStepItems = 20000;

    TSearchState& state_;
    ISearchView& view_;
    int pumpIntervalMs_;
    int lastPosition_ = -1;
    unsigned ticks_ = 0;
    QElapsedTimer sinceLastPump_;
};
