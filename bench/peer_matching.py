#!/usr/bin/python3
"""Times dupeGuru's music-mode matching step on the songs of a library XML file.

Reads the file with plistlib, keeps the tracks sorrelby-scan searches (file
tracks whose kind says "audio"), makes one dupeGuru song object (its
core.me.fs.MusicFile) per track with the title, artist and album set from the
entry, and times the matching step of dupeGuru's music scanner on them: the
tag scan's words made from each song's fields plus the engine's matching
(Scanner._getmatches). The grouping of the matches (engine.get_groups) is
timed apart. Nothing reads a music file: the tags come from the entries.

Prints one line per run, "matching_s grouping_s matches groups tracks_in_groups",
and with --ours JSON (sorrelby-scan --format=json of the same file) a line
comparing which tracks each put in groups.

Usage: peer_matching.py LIBRARY.xml [--runs N] [--fields artist,title]
       [--min-match 80] [--no-word-weighting] [--similar-words] [--ours JSON]
"""
import argparse
import json
import plistlib
import sys
import time
from pathlib import Path
from urllib.parse import unquote, urlparse

DUPEGURU = "/usr/share/dupeguru"


def searched_tracks(library):
    """The entries sorrelby-scan takes part in a search: file tracks of an audio kind."""
    with open(library, "rb") as f:
        tracks = plistlib.load(f).get("Tracks", {})
    kept = []
    for entry in tracks.values():
        if entry.get("Track Type") != "File" or "audio" not in entry.get("Kind", "").lower():
            continue
        kept.append(entry)
    return kept


def location_path(entry):
    location = entry.get("Location", "")
    return Path(unquote(urlparse(location).path)) if location else Path(str(entry.get("Track ID")))


def make_songs(entries, music_file):
    songs = []
    for entry in entries:
        song = music_file(location_path(entry))
        song.title = entry.get("Name", "")
        song.artist = entry.get("Artist", "")
        song.album = entry.get("Album", "")
        songs.append(song)
    return songs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--fields", default="artist,title")
    parser.add_argument("--min-match", type=int, default=80)
    parser.add_argument("--no-word-weighting", action="store_true")
    parser.add_argument("--similar-words", action="store_true")
    parser.add_argument("--ours", help="sorrelby-scan --format=json output of the same file")
    args = parser.parse_args()

    if not Path(DUPEGURU, "core", "engine.py").is_file():
        sys.exit(f"dupeGuru is not installed ({DUPEGURU}/core missing): apt-get install dupeguru")
    sys.path.insert(0, DUPEGURU)
    from core import engine
    from core.me.fs import MusicFile
    from core.me.scanner import ScannerME
    from core.scanner import ScanType
    from hscommon.jobprogress import job

    entries = searched_tracks(args.library)
    scanner = ScannerME()
    scanner.scan_type = ScanType.TAG
    scanner.scanned_tags = set(args.fields.split(","))
    scanner.min_match_percentage = args.min_match
    scanner.word_weighting = not args.no_word_weighting
    scanner.match_similar_words = args.similar_words
    scanner.size_threshold = 0
    scanner.large_size_threshold = 0
    print(f"# {len(entries)} songs; tag scan of {sorted(scanner.scanned_tags)}, min match "
          f"{scanner.min_match_percentage}, word weighting {scanner.word_weighting}, "
          f"similar words {scanner.match_similar_words}", flush=True)

    for _ in range(args.runs):
        songs = make_songs(entries, MusicFile)
        start = time.perf_counter()
        matches = scanner._getmatches(songs, job.nulljob)
        matched = time.perf_counter()
        groups = engine.get_groups(matches)
        grouped = time.perf_counter()
        in_groups = sum(len(g) for g in groups)
        print(f"{matched - start:.3f} {grouped - matched:.3f} {len(matches)} {len(groups)} {in_groups}",
              flush=True)

    if args.ours:
        # Tracks are told apart by position in the searched list, matched to the
        # scan's output by persistent ID.
        index = {id(s): e.get("Persistent ID") for s, e in zip(songs, entries)}
        peer = {index[id(s)] for g in groups for s in g}
        with open(args.ours) as f:
            ours = {t["persistentId"] for g in json.load(f)["groups"] for t in g["tracks"]}
        print(f"# tracks in groups: both {len(peer & ours)}, only dupeGuru {len(peer - ours)}, "
              f"only sorrelby {len(ours - peer)}")


if __name__ == "__main__":
    main()
