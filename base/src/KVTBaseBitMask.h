// The mask table of the bit helpers, shared with the group numbering.
#ifndef KVT_BASE_BIT_MASK_H
#define KVT_BASE_BIT_MASK_H

// Mask of bit position p within its byte is __KVTBaseBitCmp[p % 8]. All zero
// until KVTBaseBitInit runs.
extern "C" unsigned char __KVTBaseBitCmp[8];

#endif
