#pragma once

#include <map>
#include <vector>

class VelmoraVocalProcessor;

namespace ara
{
class DocumentController;
}

/** The ARA-bound processors of the process, per document: the document's
    controller (a key only, never used) to its processors in registration
    order. An entry exists while its list is not empty (a lookup with the
    subscript operator makes an empty one). Message thread only; no lock. */
using AraInstances = std::map<const ara::DocumentController*, std::vector<VelmoraVocalProcessor*>>;

/** The registry, made on first use and destroyed at exit. Message thread. */
AraInstances& araInstances();
