#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class VelmoraVocalProcessor;

/*  The companion link's folder and the identity of an instance in it.

    A plug-in instance in Ableton Live pairs with the companion device
    "Velmora Link" on its track through small files in one folder:

      <link id>.json            the device's clip list of the track
      <link id>.cmd             one transport command for the device
      alive                     the device's heartbeat (its time counts)
      instances/<32 hex>.json   every instance's {"name", "scale"}

    The folder is "Velmora Vocal/Link" in the user's own data folder, mode
    0700: a machine-wide folder would let another user's clip list be laid
    and heard here. Without a known data folder the link stays off.

    The link id (1 ... 100000) names the files shared with the device and
    lives in the pairing parameter (value x 100000), so that it survives the
    project; the instance id (instanceId, a fresh random UUID per processor)
    names the file through which the instance tells the others its track
    name and scale, for their scale menus.

    Everything in the folder is outside input (see core/LinkFiles.h); every
    write renames a temporary sibling over the name, so a reader never sees
    half a file and a symlink put there is replaced, never written through.

    Threads: message thread (the processor's timer, the scale menu, the
    transport requests). */

/** "Velmora Vocal/Link" in the user's data folder; an empty File when the
    data folder cannot be known. Computed on every call. */
juce::File linkFolder();

/** The processor's own file in the "instances" folder; empty without a
    link folder. */
juce::File linkInstanceFile (const VelmoraVocalProcessor& processor);

/** The link id that the pairing parameter's value carries: value x 100000
    in single precision, rounded to the nearest integer. */
int linkIdOfParameter (float value);

/** Another instance's name and scale, for the scale menu. */
struct LinkInstance
{
    juce::String name; // the other instance's track or take name (may be empty)
    int scale = 0;     // its scale code, never negative
};

/** The other instances' names and scales: files of the instances folder
    named <32 hex digits>.json, regular, at most 64 KiB, written within the
    last 6 s, holding an object with a "scale" of 0 or more that differs from
    the processor's chosen scale; one entry per scale, the first file in
    listing order winning. The processor's own file is left out. */
std::vector<LinkInstance> listLinkInstances (const VelmoraVocalProcessor& processor);
