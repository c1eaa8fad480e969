// The spectrum strip's pictures and the lanes strip's measurements of the
// shown take. Message thread. Later: both do nothing yet.

#include "editor/VelmoraVocalEditor.h"

void VelmoraVocalEditor::buildSpectrumPictures() {}

void VelmoraVocalEditor::measureLanes() {}
