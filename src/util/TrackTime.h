#pragma once

#include <QString>

/// A duration in milliseconds as display text, rounded to the nearest second
/// (exactly half a second rounds down): "m:ss", or "h:mm:ss" from one hour on.
QString FormatTrackTime(int ms);
