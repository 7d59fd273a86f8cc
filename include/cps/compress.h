// The chief header of the coding library: the shared types and free routines (common.h) and
// every coder, the streaming block interface, the archiver and the version. Front ends and
// library users include this one header.
#pragma once

#include "cps/common.h"

#include "cps/archive.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/huffman.h"
#include "cps/presets.h"
#include "cps/search_recs.h"
#include "cps/slide_dic.h"
#include "cps/version.h"
