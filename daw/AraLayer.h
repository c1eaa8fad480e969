#pragma once

/*  The ARA-shaped layer the processor talks to.

    There is no ARA SDK in this build; this layer of our own stands where the
    framework's ARA classes would, shaped after what the plug-in uses of
    them:
    - AraHost.h: what the host offers (sample access, transport, the model
      update controller, the archive);
    - AraDocument.h: the document model (audio sources, modifications,
      playback regions, region sequences), built and edited by the host;
    - AraDocumentController.h: the framework's document controller and the
      plug-in's specialisation of it;
    - AraRoles.h: the roles of a binding (playback and editor renderers,
      the editor view with its selection) and the processor's extension;
    - AraAudioSourceReader.h: an audio-format reader over a source;
    - AraArchiveStreams.h: the archive streams and the store and restore
      filters;
    - AraFactoryRecord.h: the factory record a host finds the plug-in by.

    The tests' fake host drives it. With nothing bound, the processor takes
    its non-ARA branches. Message thread, unless a method says otherwise. */

#include "daw/AraArchiveStreams.h"
#include "daw/AraAudioSourceReader.h"
#include "daw/AraDocument.h"
#include "daw/AraDocumentController.h"
#include "daw/AraHost.h"
#include "daw/AraRoles.h"
