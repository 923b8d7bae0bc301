#!/usr/bin/env python3
"""Writes a library whose track names are random strings over a few letters.

The letter-pair filters of a fuzzy search have nothing rare to pick in such names
(four letters make only 16 pairs), so they are the similarity search's worst case.
Every track has the same artist, no album and a one-second duration; the layout is
that of a sorrelby-genlib library without music files.

Usage: bench/few_letters_library.py OUTPUT [--tracks N] [--length L] [--letters ACGT]
                                            [--seed S]
"""

import argparse
import random
from xml.sax.saxutils import escape


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--tracks", type=int, default=30000)
    parser.add_argument("--length", type=int, default=30, help="letters in each name")
    parser.add_argument("--letters", default="ACGT")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    with open(args.output, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                  '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
                  '<plist version="1.0">\n<dict>\n'
                  '\t<key>Major Version</key>\n\t<integer>1</integer>\n'
                  '\t<key>Minor Version</key>\n\t<integer>1</integer>\n'
                  '\t<key>Music Folder</key>\n\t<string>file://localhost/tmp/</string>\n'
                  '\t<key>Playlists</key>\n\t<array/>\n'
                  '\t<key>Tracks</key>\n\t<dict>\n')
        for track in range(1, args.tracks + 1):
            name = "".join(rng.choice(args.letters) for _ in range(args.length))
            fields = [
                ("Artist", "string", "A"),
                ("Kind", "string", "MPEG audio file"),
                ("Location", "string", f"file://localhost/tmp/none{track}.mp3"),
                ("Name", "string", escape(name)),
                ("Persistent ID", "string", f"{track:016X}"),
                ("Total Time", "integer", "1000"),
                ("Track ID", "integer", str(track)),
                ("Track Type", "string", "File"),
            ]
            out.write(f"\t\t<key>{track}</key>\n\t\t<dict>\n")
            for key, kind, value in fields:
                out.write(f"\t\t\t<key>{key}</key>\n\t\t\t<{kind}>{value}</{kind}>\n")
            out.write("\t\t</dict>\n")
        out.write("\t</dict>\n</dict>\n</plist>\n")


if __name__ == "__main__":
    main()
