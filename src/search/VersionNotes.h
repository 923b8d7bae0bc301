#pragma once

#include <QString>

/// The track name without its version notes: bracketed parts, and trailing parts
/// after " - ", that hold only re-release words (remaster, reissue, bonus track,
/// deluxe / expanded / anniversary edition, explicit, clean, album / single / LP
/// version, mono, stereo, a year), and "feat." / "ft." / "featuring" with what
/// follows it. Anything else stays: "(Live)", "(Radio Edit)", "(X Remix)" name
/// another recording. A name that would be left empty is returned unchanged.
QString StripVersionNotes(const QString& name);

/// The artist without "feat." / "ft." / "featuring" and what follows it, in
/// brackets or not: "A feat. B" compares as "A".
QString StripFeaturedArtists(const QString& artist);
