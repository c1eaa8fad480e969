#pragma once

#include "retune/NoteEdit.h"

/** An edit that moves its note by c cents and changes nothing else. */
inline NoteEdit cents (double c)
{
    NoteEdit e;
    e.cents = c;
    return e;
}
