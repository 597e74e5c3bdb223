#pragma once

// The JSON library: value tree, reader and compact writer.
#include "fljson/reader.h"
#include "fljson/value.h"
#include "fljson/writer.h"
