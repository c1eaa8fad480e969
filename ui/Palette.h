#pragma once

#include <juce_graphics/juce_graphics.h>

/*  The one palette of the editor and its widgets: fixed ARGB colours, no
    theme switch. Names say the main role; several colours serve more than
    one (the comments list them). */
namespace palette
{
/** Window background; dark text and icons on light fills; knob shadow (with alpha). */
inline const juce::Colour windowBackground { 0xff111111 };
/** Header and footer bands; hollow knob of a mixed value row. */
inline const juce::Colour band { 0xff181818 };
/** Idle fields and dark buttons; disabled play button; value entry background. */
inline const juce::Colour field { 0xff202020 };
/** The rule above the status line. */
inline const juce::Colour statusRule { 0xff222222 };
/** Hover fill. */
inline const juce::Colour hover { 0xff282828 };
/** Tooltip, popup menu, pill and notice backgrounds. */
inline const juce::Colour card { 0xff2a2a2a };
/** Thin dividers; outline of disabled controls. */
inline const juce::Colour divider { 0xff2b2b2b };
/** Selected or highlighted item fill; text selection in entries. */
inline const juce::Colour selected { 0xff3a3a3a };
/** Outlines and tracks. */
inline const juce::Colour outline { 0xff404040 };
/** Disabled text and icons; hint texts. */
inline const juce::Colour disabledText { 0xff666666 };
/** Dim text; inactive toggle text; default ticks. */
inline const juce::Colour dimText { 0xff8a8a8a };
/** Secondary text; value fills; focused entry outline. */
inline const juce::Colour secondaryText { 0xffa4a4a4 };
/** Normal text on dark (tooltips, menu items, pills). */
inline const juce::Colour text { 0xffc8c8c8 };
/** Accent: the underline of an active toggle button. */
inline const juce::Colour accent { 0xffd2cab8 };
/** Capture red. */
inline const juce::Colour captureRed { 0xffe5484d };
/** The notice card's accent. */
inline const juce::Colour noticeAccent { 0xffa98170 };
/** Bright text; light fills (primary button, lit drag chip); knobs. */
inline const juce::Colour bright { 0xffeeeeee };
/** Highlighted text and knobs; hover of light fills. */
inline const juce::Colour white { 0xffffffff };
} // namespace palette
