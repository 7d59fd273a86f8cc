// The chief header of the coding library: the shared types and free routines (common.h) and
// every coder. Front ends (cps, the window, the archiver) include this one header.
#pragma once

#include "compress/common.h"

#include "compress/archive.h"
#include "compress/block_coder.h"
#include "compress/huffman.h"
#include "compress/presets.h"
#include "compress/search_recs.h"
#include "compress/slide_dic.h"
