#pragma once

#include "daw/AraFactoryRecord.h"

/** The plug-in's ARA settings (identifiers, names, archive ID, no content
    types, no playback transformations). */
const ara::FactoryConfig& velmoraFactoryConfig();

/** The ARA factory record that the plug-in module's ARA main factory class
    hands to the host: logs the host's request, then returns the record
    (built once per process) that makes VelmoraDocumentControllers. Host's
    thread. */
const ara::Factory* createARAFactory();
