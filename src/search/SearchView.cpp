#include "search/SearchView.h"

TRunControl::TRunControl(TSearchState& state, ISearchView& view, int pumpIntervalMs)
    : state_(state), view_(view), pumpIntervalMs_(pumpIntervalMs) {
    sinceLastPump_.start();
}

void TRunControl::SetProgress(int position) {
    if (position == lastPosition_)
        return;
    lastPosition_ = position;
    view_.SetProgress(position);
}

bool TRunControl::PumpAndCheckCancel() {
    if (pumpIntervalMs_ <= 0) {
        view_.PumpEvents();
        return state_.SearchCancelled;
    }
    // Reading the clock on every call would cost more than the work of a small
    // item, so look at it every few calls only.
    if ((++ticks_ & 31u) == 0 && sinceLastPump_.elapsed() >= pumpIntervalMs_) {
        view_.PumpEvents();
        sinceLastPump_.restart();
    }
    return state_.SearchCancelled;
}
