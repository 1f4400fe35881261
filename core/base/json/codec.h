#pragma once

// The typed layer: decoding from the pull reader or from a buffered `Value`, compact and pretty
// encoding, and the debug form, all derived from the declarations of describe.h.
//
// Every supported type has a `Codec<T>` with four static functions:
//   bool decode(Reader&, T&);                       // from text, errors placed in the text
//   bool decode(ValueDecoder&, const Value&, T&);    // from a buffered value, errors without place
//   void encode(Writer&, const T&);
//   void debug(std::string&, const T&);
// A hand-written codec (for instance an internally tagged record) is a full specialisation of
// `Codec<T>` with the same four functions.
//
// The parts, one concern each, for code that needs only some of them: codec_common.h (the frame and
// the top-level operations), codec_scalars.h, codec_containers.h, codec_enums.h, codec_maps.h,
// codec_records.h, codec_variants.h. A type whose codec part is missing does not compile (the
// primary `Codec<T>` is only declared).

#include "core/base/json/codec_common.h"
#include "core/base/json/codec_containers.h"
#include "core/base/json/codec_enums.h"
#include "core/base/json/codec_maps.h"
#include "core/base/json/codec_records.h"
#include "core/base/json/codec_scalars.h"
#include "core/base/json/codec_variants.h"
#include "core/base/json/ordered_map.h"
