#pragma once

// Ctrl-C and SIGTERM while sorrelby-scan runs: the handler only notes the signal,
// and the scan's pumps look at the note, so that a search stops where the window's
// Cancel would stop it and a deletion where its Abort would.

/// Catches SIGINT and SIGTERM. A signal is only noted the first time; the same
/// signal again ends the program at once, as it does by default.
void CatchScanInterrupts();

/// The signal caught since CatchScanInterrupts; 0 when none.
int CaughtInterrupt();
