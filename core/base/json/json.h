#pragma once

// Everything of the JSON codec: the pull reader, buffered values, the writer, the typed layer and the
// debug formatters.
#include "core/base/json/codec.h"
#include "core/base/json/debug.h"
#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/json/reader.h"
#include "core/base/json/value.h"
#include "core/base/json/writer.h"
