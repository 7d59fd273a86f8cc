// The chief header of the coding library: the shared types and free routines (common.h) and
// every coder. Front ends (cps, the window, the archiver) include this one header.
#pragma once

#include "cps/common.h"

#include "cps/archive.h"
#include "cps/block_coder.h"
#include "cps/huffman.h"
#include "cps/presets.h"
#include "cps/search_recs.h"
#include "cps/slide_dic.h"
