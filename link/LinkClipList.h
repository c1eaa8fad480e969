#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/*  The companion device's clip list: <link id>.json in the link folder,
    at most 4 MiB of UTF-8 JSON, an object with "tempo" (beats per minute,
    default 120, 10 ... 1000) and "clips" (at most 10000 objects with
    "muted", "path", "start", "end", "marker" and "warping"). Starts, ends and
    warped markers are in beats (x 60 / tempo gives seconds); a plain marker
    is in seconds of the file. A warped clip is laid as recorded, at the
    file's own speed.

    The clip signature tells one clip list from another: SHA-256 over the
    tempo and, per clip, its file's path, size and modification time, its
    start, end and marker, as 64 lowercase hex digits. The plug-in state
    saves the signature of the clips its take was laid from, so that a
    project opened again keeps its notes when the device lays the same clips.

    Threads: any thread (plain functions); the processor's step that reads
    the list runs on the message thread. */

/** One usable clip, in list order. */
struct LinkClip
{
    juce::File file;     // a readable regular file when the list was read
    double start = 0.0;  // seconds on the timeline, 0 or more
    double end = 0.0;    // seconds on the timeline, at most 10800, above start
    double marker = 0.0; // seconds into the file, 0 or more
};

/** What a parsed clip list holds. */
struct LinkClipList
{
    bool usable = false; // a "clips" array of at most 10000 at a finite tempo in 10 ... 1000
    double tempo = 120.0;
    std::vector<LinkClip> clips;
    int warped = 0;   // warped clips, also those dropped
    int notFound = 0; // clips without a usable file (muted ones never count)
};

/** The clips of a parsed clip list. A clip's path is used only when it is
    absolute and names a readable regular file; otherwise the clip counts
    as not found. */
LinkClipList linkClipsOf (const juce::var& list);

/** The clip signature of the clips at tempo (the files' sizes and times are
    read now; 0 for what cannot be read). */
juce::String linkClipSignature (double tempo, const std::vector<LinkClip>& clips);
